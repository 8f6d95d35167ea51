// Measures Open File and the ticks on a large tree: 100,000 form files in
// 5,000 folders, made under the folder given (reused when it is there).
// Prints the time of `find` over the same tree next to the scan's, and the
// times of filling and expanding the tree view, of toggling the top folder
// and one deep file, and of scrolling page by page.
//
//   QT_QPA_PLATFORM=offscreen quillgate_tree_bench /tmp/quillgate-big
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/file_tree.h"
#include "ui/application.h"
#include "ui/file_tree_model.h"
#include "ui/file_tree_view.h"
#include "ui/uMainForm.h"

namespace fs = std::filesystem;
using namespace quillgate;

namespace {

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 99;  // with its parent, 100 folders per top folder
constexpr int kFilesPerFolder = 20;

void MakeTree(const std::string& root) {
  // The mark is written last, so a run that was cut short fills the tree again over what is there.
  // Changed constants take effect only under a root without the mark.
  if (fs::exists(root + "/done")) return;
  for (int top = 0; top < kTopFolders; ++top) {
    const std::string top_path = root + "/top" + std::to_string(top);
    // Round -1 puts files into the top folder itself, then 0 to 98 fill its sub folders: 100
    // folders for each top folder.
    for (int sub = -1; sub < kSubFolders; ++sub) {
      const std::string folder = sub < 0 ? top_path : top_path + "/sub" + std::to_string(sub);
      fs::create_directories(folder);
      for (int file = 0; file < kFilesPerFolder; ++file) {
        std::ofstream(folder + "/Form" + std::to_string(file) + ".dfm") << "x";
      }
    }
  }
  std::ofstream(root + "/done");
}

double Millis(const QElapsedTimer& clock) { return clock.nsecsElapsed() / 1e6; }

// Paints the viewport at once and then handles the queued events, so that a time taken afterwards
// includes the drawing and not just the change of data.
void Settle(TMainForm& form) {
  form.InputTrv->viewport()->repaint();
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app, QStringLiteral("quillgate"));
  const std::string root = argc > 1 ? argv[1] : "/tmp/quillgate-big";
  MakeTree(root);

  const std::string find = "find '" + root + "' -name '*.dfm' > /dev/null";
  if (std::system(find.c_str()) != 0) return 1;  // warms the cache
  QElapsedTimer clock;
  clock.start();
  if (std::system(find.c_str()) != 0) return 1;
  const double find_ms = Millis(clock);

  // A tree of its own, with no view attached, gives the cost of the scan alone to set against the
  // whole Open File below.
  FileTree tree;
  clock.restart();
  AddPath(tree, nullptr, root);
  ExpandAll(tree);
  const double scan_ms = Millis(clock);

  TMainForm form;
  form.show();
  // Handles the events of the first showing now, so they don't count towards Open File.
  QApplication::processEvents();
  // Answers at once with the root instead of asking the user, so the timed click runs unattended.
  form.pick_folder = [&root](std::string& folder) {
    folder = root;
    return true;
  };
  clock.restart();
  form.OpenBtnClick();
  Settle(form);
  const double open_ms = Millis(clock);

  FileTreeNode* top = form.Tree().roots.front().get();
  // The first two steps must land on folders that have children, since back() on an empty list is
  // undefined.
  FileTreeNode* deep = top->children.back()->children.back()->children.back().get();
  TFileTreeView* view = form.InputTrv;
  // Set before the clock restarts, so this call is not part of the toggle's time.
  view->setCurrentIndex(view->FileTreeModel()->IndexOf(top));
  clock.restart();
  form.InputTrvKeyDown(Qt::Key_Space);
  Settle(form);
  const double toggle_top_ms = Millis(clock);

  view->setCurrentIndex(view->FileTreeModel()->IndexOf(deep));
  clock.restart();
  // The toggle before this one unticked the whole tree, so this ticks a single file and leaves the
  // folders above it partly ticked.
  form.InputTrvKeyDown(Qt::Key_Space);
  Settle(form);
  const double toggle_deep_ms = Millis(clock);

  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(0);
  int pages = 0;
  double worst_page_ms = 0;
  clock.restart();
  QElapsedTimer page;
  for (int value = 0; value <= bar->maximum() && pages < 2000;
       value += bar->pageStep() * (bar->maximum() / bar->pageStep() / 2000 + 1)) {
    page.start();
    bar->setValue(value);
    Settle(form);
    worst_page_ms = std::max(worst_page_ms, Millis(page));
    ++pages;
  }
  const double scroll_ms = Millis(clock);

  // 50 * 100 * 20 = 100000 files in 50 * 100 + 1 = 5001 folders, the root being the one added.
  std::printf("files %d in %d folders\n", kTopFolders * (kSubFolders + 1) * kFilesPerFolder,
              kTopFolders * (kSubFolders + 1) + 1);
  std::printf("find                      %9.1f ms\n", find_ms);
  std::printf("scan (AddPath, ExpandAll) %9.1f ms  (%.2f x find)\n", scan_ms, scan_ms / find_ms);
  std::printf("Open File: scan, fill, expand, paint %9.1f ms  (%.2f x find)\n", open_ms,
              open_ms / find_ms);
  std::printf("toggle top folder         %9.1f ms\n", toggle_top_ms);
  std::printf("toggle deep file          %9.1f ms\n", toggle_deep_ms);
  std::printf("scroll %d pages           %9.1f ms, worst page %.1f ms\n", pages, scroll_ms,
              worst_page_ms);
  return 0;
}
