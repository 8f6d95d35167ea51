// The file tree as a user meets it: Open File fills it from folder trees
// built by the test, ticks change with clicks on state icons and the space
// bar, ticked folders refuse to collapse, and Convert converts the ticked
// files on disk and reports the counts.
#include <QCheckBox>
#include <QCursor>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QToolTip>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "app/conversion_run.h"
#include "app/file_tree.h"
#include "platform/code_page.h"
#include "platform/file_services.h"
#include "testing/form_builder.h"
#include "tests/ui/ui_test_support.h"
#include "ui/file_tree_model.h"
#include "ui/file_tree_view.h"
#include "ui/uHelpDlg.h"
#include "ui/uMainForm.h"

using namespace quillgate;
using namespace quillgate::test;

namespace {

namespace fs = std::filesystem;

using quillgate::testing::BinaryForm;
using quillgate::testing::Crlf;
using quillgate::testing::Hex;
using quillgate::testing::ShortString;

// object Form1: TForm1 / Left = 100 / end, with its resource header.
const std::string kBinaryForm = BinaryForm(ShortString("Left") + Hex("03 64 00"));
// The exact bytes expected after converting kBinaryForm. Tests also write it to disk as a file
// that is text already and must be counted as not converted.
const std::string kTextForm = "object Form1: TForm1\r\n  Left = 100\r\nend\r\n";

// Parent folders are made on the way, so a test can name a nested file directly. The stream is a
// temporary that closes at the end of its statement, so the bytes are on disk before a scan or a
// conversion looks.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks at direct children only and compares the label. Folders are labelled with their full path
// and files with their bare name, so a folder is asked for as root_ + "/sub" but a file as
// "a.dfm". Gives null when there is no such child.
FileTreeNode* Child(FileTreeNode* folder, const std::string& text) {
  for (auto& child : folder->children) {
    if (child->Text == text) return child.get();
  }
  return nullptr;
}

// Keeps the order of the children, which the tests compare with the order of the folder listing.
std::vector<std::string> Texts(const FileTreeNode* folder) {
  std::vector<std::string> texts;
  for (const auto& child : folder->children) texts.push_back(child->Text);
  return texts;
}

// Every node of the tree, depth first.
void Walk(FileTreeNode* node, std::vector<FileTreeNode*>& out) {
  // The parent goes in before its children, so the first element is the node passed in and the
  // order is that of the rows of a fully expanded tree.
  out.push_back(node);
  for (auto& child : node->children) Walk(child.get(), out);
}

}  // namespace

// Qt Test runs init before and cleanup after each test, and once per data row. The tests share one
// temporary folder, emptied in between, but each starts with a newly shown form. Most follow one
// path: write files, Open the folder through the form's button, act on the tree by mouse or keys,
// then look at the nodes, the boxes shown and the files on disk. Node pointers hold only until the
// next successful Open, which replaces the tree.
class FileTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    root_ = dir_.path().toStdString();
    ShowMainForm(form_);
  }

  void cleanup() {
    CloseMainForm(form_);
    // This removes the temporary folder itself and not just its contents, so it is made again
    // under the same path for the next test.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }

  // ---- Open File and the scan shown in the tree ----

  void openFillsTreeTickedAndExpanded() {
    WriteFile(root_ + "/a.dfm", "x");
    WriteFile(root_ + "/sub/s.dfm", "x");
    WriteFile(root_ + "/z.dfm", "x");
    WriteFile(root_ + "/.dfm", "x");
    WriteFile(root_ + "/.hidden.dfm", "x");
    // A folder whose own name ends in .dfm is still a folder: it must show up as a node with y.dfm
    // below it.
    WriteFile(root_ + "/x.dfm/y.dfm", "x");
    // None of these may appear. The extension must be exactly ".dfm" in lower case, so FORM2.DFM
    // and c.Dfm stay out along with the other endings, and the folder "empty" stays out because it
    // holds no form file.
    for (const char* name : {"/b.txt", "/FORM2.DFM", "/a.dfm.bak", "/a.bindfm", "/c.Dfm",
                             "/empty/c.txt"}) {
      WriteFile(root_ + name, "x");
    }
    // Nested folders with nothing in them must leave no node at either level.
    fs::create_directories(root_ + "/deep/deeper");
    Open(root_);

    FileTree& tree = form_->Tree();
    QCOMPARE(tree.roots.size(), std::size_t{1});
    FileTreeNode* top = tree.roots.front().get();
    QCOMPARE(top->Text, root_);
    // Listing order, with everything that is not a form file left out.
    std::vector<std::string> expected;
    const std::set<std::string> kept = {"a.dfm", "sub", "z.dfm", ".dfm", ".hidden.dfm", "x.dfm"};
    // The expected order is taken from ListFolder rather than written down, since the tree keeps
    // the order of the listing and that need not be alphabetical.
    for (const FolderEntry& entry : ListFolder(root_)) {
      const std::string& name = entry.name;
      if (!kept.count(name)) continue;
      // Folders are expected by full path and files by bare name, as the tree labels them.
      expected.push_back(fs::is_directory(root_ + "/" + name) ? root_ + "/" + name : name);
    }
    QCOMPARE(Texts(top), expected);
    QCOMPARE(Texts(Child(top, root_ + "/sub")), std::vector<std::string>{"s.dfm"});

    std::vector<FileTreeNode*> nodes;
    Walk(top, nodes);
    TFileTreeModel* model = form_->InputTrv->FileTreeModel();
    for (FileTreeNode* node : nodes) {
      QCOMPARE(node->State, Checked);
      QCOMPARE(node->SelectedIcon, node->Icon);
      // A node without children must be a file here, because folders without form files never get
      // a node.
      if (node->children.empty()) {
        QCOMPARE(node->Icon, int{FileIcon});
      } else {
        QCOMPARE(node->Icon, int{OpenFolderIcon});
        QVERIFY(node->Expanded);
        // The flag on the node and the state of the view are kept separately, so both are checked.
        QVERIFY(form_->InputTrv->isExpanded(model->IndexOf(node)));
      }
    }
    // Every node is on a row of its own, in the tree's order.
    std::vector<FileTreeNode*> rows;
    // indexBelow steps through the rows that are visible, so a folder left collapsed would make
    // this list shorter than the one from Walk.
    for (QModelIndex row = model->index(0, 0); row.isValid();
         row = form_->InputTrv->indexBelow(row)) {
      rows.push_back(model->NodeOf(row));
    }
    QCOMPARE(rows, nodes);
  }

  // Text files and bare folders give no tree at all: not even the picked folder gets a node, and
  // the model has no rows.
  void folderWithoutFormFilesLeavesTreeEmpty() {
    WriteFile(root_ + "/one/two/a.txt", "x");
    fs::create_directories(root_ + "/three");
    Open(root_);
    QVERIFY(form_->Tree().Empty());
    QCOMPARE(form_->InputTrv->model()->rowCount(), 0);
  }

  void pickerStartsAtWorkingFolderThenAtLastPick() {
    WriteFile(root_ + "/one/a.dfm", "x");
    WriteFile(root_ + "/two/b.dfm", "x");
    std::vector<std::string> asked;
    std::vector<std::string> answers = {root_ + "/one", root_ + "/two"};
    // The argument works both ways: it arrives holding the folder where the picker should start
    // and leaves holding the pick. The size of asked, already grown by this call, selects the
    // answer, so the first call returns answers[0].
    form_->pick_folder = [&](std::string& folder) {
      asked.push_back(folder);
      folder = answers[asked.size() - 1];
      return true;
    };
    QTest::mouseClick(form_->OpenBtn, Qt::LeftButton);
    QCOMPARE(form_->Tree().roots.front()->Text, root_ + "/one");
    QTest::mouseClick(form_->OpenBtn, Qt::LeftButton);
    // The first request starts at the working folder, the second at the folder picked the first
    // time.
    QCOMPARE(asked, (std::vector<std::string>{fs::current_path().string(), root_ + "/one"}));
    // The second pick replaced the whole tree.
    QCOMPARE(form_->Tree().roots.size(), std::size_t{1});
    QCOMPARE(Texts(form_->Tree().roots.front().get()), std::vector<std::string>{"b.dfm"});
    QCOMPARE(form_->Logic().LastFolder, root_ + "/two");
  }

  void cancelKeepsTreeTicksAndLastFolder() {
    WriteFile(root_ + "/a.dfm", "x");
    WriteFile(root_ + "/b.dfm", "x");
    Open(root_);
    FileTreeNode* top = form_->Tree().roots.front().get();
    // Set on the node directly. A tree that was scanned again would come back fully ticked, so
    // this tick shows whether the old tree survived.
    top->children.front()->State = Unchecked;
    // Returning false stands for a cancelled picker.
    form_->pick_folder = [](std::string&) { return false; };
    QTest::mouseClick(form_->OpenBtn, Qt::LeftButton);
    // The same pointer means that the tree was not rebuilt, which equal labels alone would not
    // show.
    QCOMPARE(form_->Tree().roots.front().get(), top);
    QCOMPARE(top->children.front()->State, Unchecked);
    QCOMPARE(form_->Logic().LastFolder, root_);
  }

  void replacedByAnEmptyPick() {
    WriteFile(root_ + "/full/a.dfm", "x");
    fs::create_directories(root_ + "/bare");
    Open(root_ + "/full");
    QVERIFY(!form_->Tree().Empty());
    // A pick without form files counts as a pick: the earlier tree goes, instead of staying as it
    // does after a cancel.
    Open(root_ + "/bare");
    QVERIFY(form_->Tree().Empty());
    QCOMPARE(form_->InputTrv->model()->rowCount(), 0);
  }

  void rowShowsStateIconLeftOfNodeIcon() {
    WriteFile(root_ + "/a.dfm", "x");
    Open(root_);
    TFileTreeView* tree = form_->InputTrv;
    FileTreeNode* file = form_->Tree().roots.front()->children.front().get();
    const QRect state = tree->StateIconRect(file);
    const QRect icon = tree->NodeIconRect(file);
    const QRect label = tree->LabelRect(file);
    QCOMPARE(state.size(), QSize(16, 16));
    // QRect::right() is the last column inside the rectangle, so this means that the icons touch.
    // A 16 pixel box starting at 20 ends at 35, and the node icon starts at 36.
    QCOMPARE(icon.left(), state.right() + 1);
    QVERIFY(label.left() > icon.right());
    // One level in: one indent further right than the top node.
    const QRect top_state = tree->StateIconRect(form_->Tree().roots.front().get());
    // 19 pixels is the indent per level, which other tests also use to find the expand button.
    QCOMPARE(state.left() - top_state.left(), 19);
    // Only the box itself counts as the state icon; a click on the node icon or the label must not
    // be taken for a tick.
    QVERIFY(tree->IsOnStateIcon(state.center()));
    QVERIFY(!tree->IsOnStateIcon(icon.center()));
    QVERIFY(!tree->IsOnStateIcon(label.center()));
  }

  void cutLabelShowsToolTip() {
    // Long enough for the folder's label to run out of the viewport, while the file inside has a
    // short label that fits.
    const std::string long_name(120, 'n');
    WriteFile(root_ + "/" + long_name + "/a.dfm", "x");
    Open(root_);
    TFileTreeView* tree = form_->InputTrv;
    FileTreeNode* folder = form_->Tree().roots.front()->children.front().get();
    FileTreeNode* file = folder->children.front().get();
    // The test needs a label that is really cut, so this is checked before the tool tip is asked
    // for.
    QVERIFY(!tree->viewport()->rect().contains(tree->LabelRect(folder)));

    // Close to the label's left end, because the centre of so long a label may lie outside the
    // viewport.
    const QPoint inside = tree->LabelRect(folder).topLeft() + QPoint(5, 5);
    // The event is sent straight to the viewport, so there is no need to wait for the pointer to
    // rest.
    QHelpEvent cut(QEvent::ToolTip, inside, tree->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(tree->viewport(), &cut);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QString::fromStdString(folder->Text));

    const QPoint whole = tree->LabelRect(file).center();
    QHelpEvent shown(QEvent::ToolTip, whole, tree->viewport()->mapToGlobal(whole));
    QApplication::sendEvent(tree->viewport(), &shown);
    // Qt may hide a tool tip a little later, so the check is repeated for a while. A label shown
    // whole must leave no tip standing.
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  void labelEditedInPlace() {
    WriteFile(root_ + "/a.dfm", "x");
    Open(root_);
    TFileTreeView* tree = form_->InputTrv;
    FileTreeNode* file = form_->Tree().roots.front()->children.front().get();
    const QModelIndex index = tree->FileTreeModel()->IndexOf(file);
    tree->setCurrentIndex(index);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    // While a label is being edited its editor is a descendant of the view, and findChild searches
    // below the direct children too.
    auto* editor = tree->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    // With everything selected, the typed name replaces the old one whatever the editor had
    // selected at first.
    editor->selectAll();
    QTest::keyClicks(editor, "renamed.dfm");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(file->Text, std::string("renamed.dfm"));
    // Renaming must not disturb the tick.
    QCOMPARE(file->State, Checked);
  }

  // ---- Ticks ----

  void clickOnStateIconTogglesItsNode() {
    WriteFile(root_ + "/sub/a.dfm", "x");
    WriteFile(root_ + "/sub/b.dfm", "x");
    WriteFile(root_ + "/c.dfm", "x");
    Open(root_);
    FileTreeNode* top = form_->Tree().roots.front().get();
    FileTreeNode* sub = Child(top, root_ + "/sub");
    FileTreeNode* a = Child(sub, "a.dfm");
    FileTreeNode* b = Child(sub, "b.dfm");

    ClickAt(form_->InputTrv->StateIconRect(a).center());
    QCOMPARE(a->State, Unchecked);
    // One of two files is still ticked, so the folder is partly ticked, and so is the folder above
    // it.
    QCOMPARE(sub->State, PartlyChecked);
    QCOMPARE(top->State, PartlyChecked);

    // Label and node icon: the selection moves, no tick changes.
    ClickAt(form_->InputTrv->LabelRect(b).center());
    ClickAt(form_->InputTrv->NodeIconRect(b).center());
    QCOMPARE(form_->InputTrv->SelectedNode(), b);
    QCOMPARE(b->State, Checked);

    ClickAt(form_->InputTrv->StateIconRect(b).center());
    QCOMPARE(b->State, Unchecked);
    // With both files unticked the folder is plainly unticked, but the top folder stays partly
    // ticked because c.dfm still is.
    QCOMPARE(sub->State, Unchecked);
    QCOMPARE(top->State, PartlyChecked);

    // The top folder while partly ticked: everything unticked, then ticked.
    ClickAt(form_->InputTrv->StateIconRect(top).center());
    // A partly ticked folder goes to unticked first, so ticking everything from there takes two
    // clicks.
    for (FileTreeNode* node : {top, sub, a, b}) QCOMPARE(node->State, Unchecked);
    ClickAt(form_->InputTrv->StateIconRect(top).center());
    for (FileTreeNode* node : {top, sub, a, b}) QCOMPARE(node->State, Checked);
  }

  // A click on a box toggles the node whose box it is, with its subtree,
  // whichever node was selected, and selects it: also when the press never
  // selected it, as a platform tree view under Wine does not. The states
  // are given as one letter per node (top sub a b c): U(nchecked),
  // C(hecked), P(artly checked).
  void clickOnABoxTogglesThatNodeWhateverIsSelected() {
    WriteFile(root_ + "/sub/a.dfm", "x");
    WriteFile(root_ + "/sub/b.dfm", "x");
    WriteFile(root_ + "/c.dfm", "x");
    enum class How { kClick, kReleaseOnly, kPressedOnTheSelectedLabel };
    struct Case {
      const char* what;
      const char* selected;  // "top", "sub" or a file's name
      const char* clicked;
      How how;
      const char* after;
    };
    // Worked example, second case: from all ticked, a click on the box of sub unticks sub, a and
    // b, while c stays ticked. That leaves the top folder partly ticked, which reads PUUUC in the
    // order top, sub, a, b, c.
    const Case cases[] = {
        {"a file's box while another file is selected", "a.dfm", "c.dfm", How::kClick, "PCCCU"},
        {"a folder's box while a file is selected", "c.dfm", "sub", How::kClick, "PUUUC"},
        {"a file's box while the top folder is selected", "top", "b.dfm", How::kClick, "PPCUC"},
        {"a file's box, the press not seen by the view", "a.dfm", "b.dfm", How::kReleaseOnly,
         "PPCUC"},
        {"pressed on the selected label, released on another box", "a.dfm", "c.dfm",
         How::kPressedOnTheSelectedLabel, "PCCCU"},
    };
    for (const Case& c : cases) {
      // Opening again for each case brings every tick back and builds new nodes, which is why the
      // pointers are looked up inside the loop.
      Open(root_);
      TFileTreeView* tree = form_->InputTrv;
      FileTreeNode* top = form_->Tree().roots.front().get();
      FileTreeNode* sub = Child(top, root_ + "/sub");
      const std::vector<FileTreeNode*> order{top, sub, Child(sub, "a.dfm"), Child(sub, "b.dfm"),
                                             Child(top, "c.dfm")};
      // Any name other than "top", "sub" and "c.dfm" is looked for inside sub.
      auto node = [&](const std::string& name) {
        if (name == "top") return top;
        if (name == "sub") return sub;
        return name == "c.dfm" ? Child(top, name) : Child(sub, name);
      };
      FileTreeNode* selected = node(c.selected);
      FileTreeNode* clicked = node(c.clicked);
      // A click on a label selects without ticking, so the case still starts from a fully ticked
      // tree.
      ClickAt(tree->LabelRect(selected).center());
      QCOMPARE(tree->SelectedNode(), selected);
      const QPoint box = tree->StateIconRect(clicked).center();
      QWidget* viewport = tree->viewport();
      switch (c.how) {
        case How::kClick:
          ClickAt(box);
          break;
        case How::kReleaseOnly:
          ReleaseAt(box);
          break;
        // The press lands on one node and the release on another's box; the node under the release
        // is the one toggled and selected.
        case How::kPressedOnTheSelectedLabel:
          QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier,
                            tree->LabelRect(selected).center());
          QTest::mouseMove(viewport, box);
          ReleaseAt(box);
          break;
      }
      std::string letters;
      for (const FileTreeNode* n : order) {
        letters += n->State == Unchecked ? 'U' : n->State == Checked ? 'C' : 'P';
      }
      // QVERIFY2 prints the letters actually found, so a failure shows the state of the whole tree
      // and not just that it was wrong.
      QVERIFY2(letters == c.after, (std::string(c.what) + ": " + letters).c_str());
      QVERIFY2(tree->SelectedNode() == clicked, c.what);
    }
  }

  void spaceBarTogglesSelectedNodeWithAnyModifier() {
    WriteFile(root_ + "/one/two/a.dfm", "x");
    Open(root_);
    TFileTreeView* tree = form_->InputTrv;
    tree->setFocus();
    // Focus may have made a node current, so the selection is cleared to test the space bar with
    // nothing selected.
    tree->selectionModel()->clearSelection();
    QTest::keyClick(tree, Qt::Key_Space);  // nothing selected
    std::vector<FileTreeNode*> nodes;
    Walk(form_->Tree().roots.front().get(), nodes);
    for (FileTreeNode* node : nodes) QCOMPARE(node->State, Checked);

    // Each folder here has a single child, so the last node that Walk visits is the file.
    FileTreeNode* file = nodes.back();
    tree->setCurrentIndex(tree->FileTreeModel()->IndexOf(file));
    // A chain of single children follows the file.
    QTest::keyClick(tree, Qt::Key_Space);
    // Each folder takes the state of its only child, so the change runs up to the top and no node
    // ends up partly ticked.
    for (FileTreeNode* node : nodes) QCOMPARE(node->State, Unchecked);
    QTest::keyClick(tree, Qt::Key_Space, Qt::ControlModifier);
    for (FileTreeNode* node : nodes) QCOMPARE(node->State, Checked);
    QTest::keyClick(tree, Qt::Key_Space, Qt::ShiftModifier);
    QCOMPARE(file->State, Unchecked);
    // Auto-repeat counts as key-downs of their own.
    QTest::simulateEvent(tree, true, Qt::Key_Space, Qt::NoModifier, " ", true);
    QCOMPARE(file->State, Checked);
  }

  void tickedFoldersRefuseEveryCollapse() {
    WriteFile(root_ + "/sub/a.dfm", "x");
    WriteFile(root_ + "/b.dfm", "x");
    Open(root_);
    TFileTreeView* tree = form_->InputTrv;
    FileTreeNode* sub = Child(form_->Tree().roots.front().get(), root_ + "/sub");
    const QModelIndex index = tree->FileTreeModel()->IndexOf(sub);
    const QRect state = tree->StateIconRect(sub);
    // The middle of the indent just left of the state icon, where the expand button is. With
    // integer division 19 / 2 is 9, so a state icon at 40 gives 30, the centre of columns 21 to
    // 39.
    const QPoint button(state.left() - 19 / 2 - 1, state.center().y());

    ClickAt(button);
    QVERIFY(tree->isExpanded(index));
    tree->setCurrentIndex(index);
    tree->setFocus();
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Minus}) {
      QTest::keyClick(tree, key);
      QVERIFY(tree->isExpanded(index));
    }
    QTest::keyClick(tree, Qt::Key_Minus, Qt::KeypadModifier);
    QVERIFY(tree->isExpanded(index));
    DoubleClickAt(tree->LabelRect(sub).center());
    QVERIFY(tree->isExpanded(index));
    // The refusal also holds for calls made by code, and not just for mouse and keys. collapseAll
    // is the call that could close the folder along with the rest.
    tree->collapse(index);
    tree->collapseAll();
    tree->setExpanded(index, false);
    QVERIFY(tree->isExpanded(index));
    // A refused collapse must not switch the icon to the closed folder either.
    QCOMPARE(sub->Icon, int{OpenFolderIcon});

    // Unticked, it collapses and shows a closed folder; ticked again it
    // stays collapsed until expanded.
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(sub->State, Unchecked);
    QTest::keyClick(tree, Qt::Key_Left);
    QVERIFY(!tree->isExpanded(index));
    QCOMPARE(sub->Icon, int{ClosedFolderIcon});
    QCOMPARE(sub->SelectedIcon, int{ClosedFolderIcon});
    // Ticking is independent of expansion: the folder becomes ticked while closed and is not
    // opened by it.
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(sub->State, Checked);
    QVERIFY(!tree->isExpanded(index));
    // Only collapsing is refused to a ticked folder, so the button can still open it.
    ClickAt(button);
    QVERIFY(tree->isExpanded(index));
    QCOMPARE(sub->Icon, int{OpenFolderIcon});
    QCOMPARE(Child(sub, "a.dfm")->Icon, int{FileIcon});
    // An unticked folder also collapses by its button and a double click.
    QTest::keyClick(tree, Qt::Key_Space);
    ClickAt(button);
    QVERIFY(!tree->isExpanded(index));
    DoubleClickAt(tree->LabelRect(sub).center());
    QVERIFY(tree->isExpanded(index));
    // Each DoubleClickAt flips the folder once: the call before opened it and this one closes it
    // again.
    DoubleClickAt(tree->LabelRect(sub).center());
    QVERIFY(!tree->isExpanded(index));
  }

  void tabIntoTreeSelectsFirstNodeForSpaceBar() {
    WriteFile(root_ + "/sub/a.dfm", "x");
    Open(root_);
    form_->OpenBtn->setFocus();
    // Each Tab goes to whichever widget has the focus at that moment. Four steps lead from the
    // Open button to the tree, so a widget added to the tab order or moved in it changes this
    // number.
    for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form_->InputTrv);
    FileTreeNode* top = form_->Tree().roots.front().get();
    // Nothing was selected before, so arriving by keyboard must select the first node, or the
    // space bar would have nothing to act on.
    QCOMPARE(form_->InputTrv->SelectedNode(), top);
    QTest::keyClick(form_->InputTrv, Qt::Key_Space);
    std::vector<FileTreeNode*> nodes;
    Walk(top, nodes);
    for (FileTreeNode* node : nodes) QCOMPARE(node->State, Unchecked);
  }

  void clickBesideNodesKeepsSelection() {
    WriteFile(root_ + "/sub/a.dfm", "x");
    WriteFile(root_ + "/b.dfm", "x");
    Open(root_);
    TFileTreeView* tree = form_->InputTrv;
    FileTreeNode* top = form_->Tree().roots.front().get();
    FileTreeNode* sub = Child(top, root_ + "/sub");
    FileTreeNode* a = Child(sub, "a.dfm");
    FileTreeNode* b = Child(top, "b.dfm");
    // The selection starts on a file that none of the clicks below touch, so any change to it
    // shows.
    ClickAt(tree->LabelRect(a).center());
    QCOMPARE(tree->SelectedNode(), a);
    const QRect b_label = tree->LabelRect(b);
    const QRect last_row = tree->visualRect(tree->FileTreeModel()->IndexOf(b));
    const QPoint beside[] = {
        QPoint(b_label.right() + 20, b_label.center().y()),              // right of a label
        QPoint(tree->StateIconRect(b).left() - 3, b_label.center().y()),  // its indent
        QPoint(b_label.left(), last_row.bottom() + 40),                  // below the last node
    };
    for (const QPoint& point : beside) {
      ClickAt(point);
      QCOMPARE(tree->SelectedNode(), a);
      DoubleClickAt(point);
      QCOMPARE(tree->SelectedNode(), a);
      // The double clicks must not collapse a folder either.
      QVERIFY(tree->isExpanded(tree->FileTreeModel()->IndexOf(sub)));
    }
    // The right button selects nothing either.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, Qt::NoModifier, b_label.center());
    QCOMPARE(tree->SelectedNode(), a);
    // Pressing on one node and letting go over another selects the first.
    QWidget* viewport = tree->viewport();
    // The press decides the selection here, unlike a release on a state icon, which acts on the
    // node under the release.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, tree->LabelRect(sub).center());
    QTest::mouseMove(viewport, b_label.center());
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, b_label.center());
    QCOMPARE(tree->SelectedNode(), sub);
    // No click in this test hit a box, so each tick must be as the scan left it.
    for (FileTreeNode* node : {top, sub, a, b}) QCOMPARE(node->State, Checked);
  }

  void collapsingOverSelectionSelectsFolder() {
    WriteFile(root_ + "/sub/a.dfm", "x");
    WriteFile(root_ + "/sub/b.dfm", "x");
    WriteFile(root_ + "/c.dfm", "x");
    Open(root_);
    TFileTreeView* tree = form_->InputTrv;
    FileTreeNode* sub = Child(form_->Tree().roots.front().get(), root_ + "/sub");
    FileTreeNode* a = Child(sub, "a.dfm");
    // Both files are unticked one at a time, which leaves the folder unticked; a ticked one would
    // refuse to collapse.
    ClickAt(tree->StateIconRect(a).center());
    ClickAt(tree->StateIconRect(Child(sub, "b.dfm")).center());
    QCOMPARE(sub->State, Unchecked);
    // Puts the selection on a node that the collapse is about to hide.
    ClickAt(tree->LabelRect(a).center());
    const QRect state = tree->StateIconRect(sub);
    // The expand button's centre, worked out as in tickedFoldersRefuseEveryCollapse.
    ClickAt(QPoint(state.left() - 19 / 2 - 1, state.center().y()));
    QVERIFY(!tree->isExpanded(tree->FileTreeModel()->IndexOf(sub)));
    // A hidden node may not stay selected, since the space bar would then change a tick that the
    // user cannot see. The selection moves to the folder that closed.
    QCOMPARE(tree->SelectedNode(), sub);
    // The space bar now ticks the closed folder with both its files.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Space);
    for (auto& child : sub->children) QCOMPARE(child->State, Checked);
    QCOMPARE(sub->State, Checked);
  }

  void expandButtonsStayDrawnBelowHighlight() {
    WriteFile(root_ + "/sub/a.dfm", "x");
    Open(root_);
    TFileTreeView* tree = form_->InputTrv;
    FileTreeNode* top = form_->Tree().roots.front().get();
    FileTreeNode* sub = top->children.front().get();
    tree->setFocus();
    ClickAt(tree->LabelRect(top).center());
    QCOMPARE(tree->SelectedNode(), top);
    // The minus of the button of the row just below the highlighted one.
    const QImage image = tree->viewport()->grab().toImage();
    const QRect row = tree->visualRect(tree->FileTreeModel()->IndexOf(sub));
    // The row's rectangle starts right of its own indent, so the button's middle lies 10 pixels to
    // the left of it: a row at 57 gives 47, the centre of columns 38 to 56.
    const QColor minus = image.pixelColor(row.left() - 19 + 19 / 2, row.top() + row.height() / 2);
    // If the highlight of the row above were painted over the button, this pixel would not have
    // the text colour.
    QCOMPARE(minus, tree->palette().color(QPalette::Text));
  }

  // ---- Convert ----

  void convertWithoutAndWithKeepBackup_data() {
    // Qt Test finds this function by the name of the test plus "_data" and runs the test once per
    // row. The column name must match the one in QFETCH.
    QTest::addColumn<bool>("keep_backup");
    QTest::newRow("backups deleted") << false;
    QTest::newRow("backups kept") << true;
  }

  void convertWithoutAndWithKeepBackup() {
    QFETCH(bool, keep_backup);
    WriteFile(root_ + "/a.dfm", kBinaryForm);
    WriteFile(root_ + "/sub/s.dfm", kBinaryForm);
    WriteFile(root_ + "/sub/t.dfm", kBinaryForm);
    Open(root_);
    // The box is off on a new form, and init shows a new form for each row, so one click turns it
    // on for this row alone.
    if (keep_backup) QTest::mouseClick(form_->BackCkb, Qt::LeftButton);
    // When nothing was left unconverted the summary gives no counts.
    QCOMPARE(Convert(), QStringLiteral("File(s) Converted."));
    for (const char* name : {"/a", "/sub/s", "/sub/t"}) {
      QCOMPARE(ReadFile(root_ + name + ".dfm"), kTextForm);
      // The backup's name replaces the extension instead of adding to it: a.dfm is kept as
      // a.bindfm.
      QCOMPARE(fs::exists(root_ + name + ".bindfm"), keep_backup);
      if (keep_backup) QCOMPARE(ReadFile(root_ + name + ".bindfm"), kBinaryForm);
    }
    // A second run finds text form files only.
    QCOMPARE(Convert(), QStringLiteral("0 File(s) Converted.\n\n3 File(s) not Converted\n\n"
                                       "Those are not binary dfm files."));
    // Neither run changes the ticks, so the same files can be converted again without opening the
    // folder anew.
    std::vector<FileTreeNode*> nodes;
    Walk(form_->Tree().roots.front().get(), nodes);
    for (FileTreeNode* node : nodes) QCOMPARE(node->State, Checked);
  }

  void convertCountsWhatIsNotBinary() {
    WriteFile(root_ + "/a.dfm", kBinaryForm);
    WriteFile(root_ + "/b.dfm", kBinaryForm);
    WriteFile(root_ + "/c.dfm", kTextForm);
    Open(root_);
    QCOMPARE(Convert(), QStringLiteral("2 File(s) Converted.\n\n1 File(s) not Converted\n\n"
                                       "Those are not binary dfm files."));
    // SummaryText separates its lines with carriage returns, while the text read from the box
    // above has line feeds.
    QCOMPARE(SummaryText(2, 1), std::string("2 File(s) Converted.\r\r1 File(s) not Converted\r\r"
                                            "Those are not binary dfm files."));
  }

  void convertKeepsTheBackupsOfFilesThatLostCharacters() {
    // Hint = wide string "A" U+4E2D, which code page 1252 cannot hold.
    const std::string lossy = BinaryForm(ShortString("Hint") + Hex("12 02 00 00 00 41 00 2D 4E"));
    const int code_page = AnsiCodePage();
    SetCodePage(1252);
    WriteFile(root_ + "/a.dfm", kBinaryForm);
    WriteFile(root_ + "/b.dfm", lossy);
    Open(root_);
    // The click on Convert does not return until its boxes are closed, so the answers are lined up
    // and started beforehand. The summary comes first and the note about lost characters after it.
    ModalScript script;
    QString summary;
    QString note;
    script.Then("SummaryBox", ReadTextAndPressKey(summary, Qt::Key_Return));
    script.Then("LossBox", ReadNote(note));
    script.Start();
    QTest::mouseClick(form_->ConvBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    // Put back before the texts and files are compared, because a failing QCOMPARE leaves the test
    // at once.
    SetCodePage(code_page);
    // The summary is the usual one; the note names the file and the code page.
    QCOMPARE(summary, QStringLiteral("File(s) Converted."));
    QVERIFY(note.contains(QStringLiteral("code page 1252")));
    // Only one name follows the blank line: a.dfm lost nothing and must not be listed.
    QVERIFY(note.endsWith(QString::fromStdString("\n\n" + root_ + "/b.dfm")));
    QCOMPARE(ReadFile(root_ + "/b.dfm"), Crlf("object Form1: TForm1\n  Hint = 'A?'\nend\n"));
    QCOMPARE(ReadFile(root_ + "/b.bindfm"), lossy);
    // Keeping backups is off, so a file converted without loss has its backup deleted. Only the
    // lossy one keeps its original.
    QVERIFY(!fs::exists(root_ + "/a.bindfm"));
  }

  void convertOnlyTickedFiles() {
    WriteFile(root_ + "/sub/a.dfm", kBinaryForm);
    WriteFile(root_ + "/sub/b.dfm", kBinaryForm);
    Open(root_);
    FileTreeNode* sub = Child(form_->Tree().roots.front().get(), root_ + "/sub");
    // b.dfm is made current so that the space bar unticks it and leaves a.dfm ticked.
    form_->InputTrv->setCurrentIndex(form_->InputTrv->FileTreeModel()->IndexOf(Child(sub, "b.dfm")));
    form_->InputTrv->setFocus();
    QTest::keyClick(form_->InputTrv, Qt::Key_Space);
    QCOMPARE(sub->State, PartlyChecked);
    // An unticked file is not counted as unconverted, so this is the summary of a complete
    // success.
    QCOMPARE(Convert(), QStringLiteral("File(s) Converted."));
    QCOMPARE(ReadFile(root_ + "/sub/a.dfm"), kTextForm);
    QCOMPARE(ReadFile(root_ + "/sub/b.dfm"), kBinaryForm);
  }

  void convertWithNothingSelected() {
    // First with no tree at all, then below with a tree in which nothing is ticked; the answer is
    // the same.
    QCOMPARE(Convert(), QStringLiteral("No File(s) Selected."));
    WriteFile(root_ + "/a.dfm", kBinaryForm);
    Open(root_);
    // The first row is the top folder, so one press of the space bar unticks the whole tree.
    form_->InputTrv->setCurrentIndex(form_->InputTrv->model()->index(0, 0));
    form_->InputTrv->setFocus();
    QTest::keyClick(form_->InputTrv, Qt::Key_Space);
    QCOMPARE(Convert(), QStringLiteral("No File(s) Selected."));
    QCOMPARE(ReadFile(root_ + "/a.dfm"), kBinaryForm);
  }

  // After the summary, which calls every file not converted a text form
  // file, a note names those that failed and why; text form files are not
  // in it.
  void failuresAreNamedAfterTheSummary() {
    WriteFile(root_ + "/a.dfm", kBinaryForm);
    // The name that the backup of a.dfm would need is in use. The conversion must then fail and
    // leave both files as they are.
    WriteFile(root_ + "/a.bindfm", "kept");
    // Without its last two bytes the form ends too early, so reading it fails partway.
    WriteFile(root_ + "/b.dfm", kBinaryForm.substr(0, kBinaryForm.size() - 2));
    WriteFile(root_ + "/c.dfm", kTextForm);
    WriteFile(root_ + "/d.dfm", kBinaryForm);
    Open(root_);
    ModalScript script;
    QString summary;
    QString note;
    script.Then("SummaryBox", ReadTextAndPressKey(summary, Qt::Key_Return));
    script.Then("FailureBox", ReadNote(note));
    script.Start();
    QTest::mouseClick(form_->ConvBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    // Only d.dfm converts. The two failures and the text form file c.dfm are counted together as
    // 3.
    QCOMPARE(summary, QStringLiteral("1 File(s) Converted.\n\n3 File(s) not Converted\n\n"
                                     "Those are not binary dfm files."));
    const QStringList lines = note.split('\n');
    // The heading, one line not compared here, and one line for each of the two failures; c.dfm
    // has none because it is merely text already.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("These files were not converted:"));
    QCOMPARE(lines[2], QString::fromStdString(root_ + "/a.dfm: its backup name " + root_ +
                                              "/a.bindfm is taken"));
    QCOMPARE(lines[3], QString::fromStdString(root_ + "/b.dfm: Stream read error (at byte 36, in "
                                                      "Form1, property Left)"));
    QCOMPARE(ReadFile(root_ + "/a.dfm"), kBinaryForm);
    QCOMPARE(ReadFile(root_ + "/a.bindfm"), std::string("kept"));
    QCOMPARE(ReadFile(root_ + "/d.dfm"), kTextForm);
    // Text form files alone give the summary and nothing more.
    for (const char* name : {"/a.dfm", "/a.bindfm", "/b.dfm"}) fs::remove(root_ + name);
    Open(root_);
    // Convert scripts the summary box alone, so a note after it has no answer prepared.
    QCOMPARE(Convert(), QStringLiteral("0 File(s) Converted.\n\n2 File(s) not Converted\n\n"
                                       "Those are not binary dfm files."));
  }

  // A form that another program holds: the busy pointer, and the title
  // naming the form during the wait; then the error box says who holds it.
  void aHeldFormIsWaitedForVisibly() {
    WriteFile(root_ + "/a.dfm", kBinaryForm);
    Open(root_);
    // A flock lock belongs to the opened file and not to the process, so this second opening can
    // play the other program from inside the test.
    const int held = ::open((root_ + "/a.dfm").c_str(), O_RDONLY);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    // Long enough for the timer at 300 ms to look while the form is still waiting, and short
    // enough to end in the error box soon after.
    form_->lock_wait = std::chrono::milliseconds(1500);
    QString title_during;
    // Starts as the plain arrow, so a wait without a busy pointer fails the comparison below.
    Qt::CursorShape pointer_during = Qt::ArrowCursor;
    // Runs from the event loop while the click on Convert is still in progress, so the wait has to
    // keep handling events for this to see anything.
    QTimer::singleShot(300, [&] {
      title_during = form_->windowTitle();
      if (QCursor* cursor = QApplication::overrideCursor()) pointer_during = cursor->shape();
    });
    ModalScript script;
    QString text;
    script.Then("ReportErrorBox", ReadTextAndPressKey(text, Qt::Key_Return));
    script.Start();
    QTest::mouseClick(form_->ConvBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    ::close(held);
    QCOMPARE(title_during, QStringLiteral("Quillgate 1.12 Freeware - waiting for a.dfm, held by "
                                          "another program"));
    QCOMPARE(pointer_during, Qt::WaitCursor);
    QCOMPARE(text, QString::fromStdString("Cannot open file " + root_ +
                                          "/a.dfm.\n\nAnother program holds this file locked; "
                                          "convert it once that program has let go of it."));
    // Title and pointer must both be back to normal after the failure.
    QCOMPARE(form_->windowTitle(), QStringLiteral("Quillgate 1.12 Freeware"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(ReadFile(root_ + "/a.dfm"), kBinaryForm);
  }

  // The label edited in place is only a label: the run converts the file
  // that the scan found, not the unticked one the label now names.
  void editedLabelConvertsTheFileFoundByTheScan() {
    WriteFile(root_ + "/sub/A.dfm", kBinaryForm);
    WriteFile(root_ + "/sub/B.dfm", kBinaryForm);
    Open(root_);
    TFileTreeView* tree = form_->InputTrv;
    FileTreeNode* sub = Child(form_->Tree().roots.front().get(), root_ + "/sub");
    FileTreeNode* a = Child(sub, "A.dfm");
    tree->setFocus();
    // B.dfm is unticked first, so the file whose name A.dfm's label takes over is one that must
    // not be converted.
    tree->setCurrentIndex(tree->FileTreeModel()->IndexOf(Child(sub, "B.dfm")));
    QTest::keyClick(tree, Qt::Key_Space);
    tree->setCurrentIndex(tree->FileTreeModel()->IndexOf(a));
    QTest::keyClick(tree, Qt::Key_F2);
    auto* editor = tree->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "B.dfm");
    QTest::keyClick(editor, Qt::Key_Return);
    // The edit must have reached the node before Convert is pressed, or the run would start with
    // the old label and prove nothing.
    QTRY_COMPARE(a->Text, std::string("B.dfm"));
    QCOMPARE(Convert(), QStringLiteral("File(s) Converted."));
    // A.dfm changed and B.dfm did not, so the path came from the scan and not from the label.
    QCOMPARE(ReadFile(root_ + "/sub/A.dfm"), kTextForm);
    QCOMPARE(ReadFile(root_ + "/sub/B.dfm"), kBinaryForm);
    QVERIFY(!fs::exists(root_ + "/sub/B.bindfm"));
    // Converting does not set the label back to the file's real name.
    QCOMPARE(a->Text, std::string("B.dfm"));
  }

  void fileDeletedAfterScanEndsRunWithError() {
    WriteFile(root_ + "/sub/a.dfm", kBinaryForm);
    WriteFile(root_ + "/sub/b.dfm", kBinaryForm);
    WriteFile(root_ + "/sub/c.dfm", kBinaryForm);
    Open(root_);
    FileTreeNode* sub = Child(form_->Tree().roots.front().get(), root_ + "/sub");
    // The run follows the order of the tree, which is that of the folder listing, so the first,
    // second and third file are taken from there and not from the alphabet.
    const std::vector<std::string> order = Texts(sub);
    // The tree still holds a node for this file, so the run comes upon the gap in the middle.
    fs::remove(root_ + "/sub/" + order[1]);
    ModalScript script;
    QString text;
    script.Then("ReportErrorBox", ReadTextAndPressKey(text, Qt::Key_Return));
    script.Start();
    QTest::mouseClick(form_->ConvBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(text, QString::fromStdString("Cannot open file " + root_ + "/sub/" + order[1] + "."));
    // The file before the gap stays converted and the one after it is not reached: the error ends
    // the run without undoing or skipping.
    QCOMPARE(ReadFile(root_ + "/sub/" + order[0]), kTextForm);
    QCOMPARE(ReadFile(root_ + "/sub/" + order[2]), kBinaryForm);
  }

 private:
  void Open(const std::string& folder) {
    // The folder is captured by value because the form keeps this function after Open has
    // returned, and a later click on the button calls it again.
    form_->pick_folder = [folder](std::string& picked) {
      picked = folder;
      return true;
    };
    QTest::mouseClick(form_->OpenBtn, Qt::LeftButton);
  }

  // Presses Convert and returns the summary as shown, closing it with Enter.
  QString Convert() {
    ModalScript script;
    QString text;
    // Runs when the box is up. A box with the wrong title, an icon or more than one button
    // replaces the text, so the caller's comparison fails and shows the title it met.
    script.Then("SummaryBox", [&](QWidget* window) {
      auto* box = static_cast<QMessageBox*>(window);
      text = box->text();
      if (box->windowTitle() != QStringLiteral("Quillgate") || box->icon() != QMessageBox::NoIcon ||
          box->buttons().size() != 1) {
        text = "unexpected box: " + box->windowTitle();
      }
      QTest::keyClick(box, Qt::Key_Return);
    });
    // Started before the click, since the click returns only after the box has been closed.
    script.Start();
    QTest::mouseClick(form_->ConvBtn, Qt::LeftButton);
    // When the awaited box did not appear, this text makes the caller's comparison fail with a
    // readable reason instead of an empty string.
    return script.Done() ? text : QStringLiteral("no summary");
  }

  // A click as the user makes it: the pointer moves there, then the button
  // goes down and up.
  void ClickAt(const QPoint& point) {
    QWidget* viewport = form_->InputTrv->viewport();
    QCursor::setPos(viewport->mapToGlobal(point));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
  }

  // The release of the left button alone, as when the press went to
  // another window or was lost.
  void ReleaseAt(const QPoint& point) {
    QWidget* viewport = form_->InputTrv->viewport();
    QCursor::setPos(viewport->mapToGlobal(point));
    // A release names the button that went up and, separately, those still held, which are none.
    QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
  }

  // Follows the order that Qt delivers for a real double click: press, release, double click in
  // place of the second press, release. Leaving out the last release would let the view believe
  // that the button is still down.
  void DoubleClickAt(const QPoint& point) {
    QWidget* viewport = form_->InputTrv->viewport();
    QCursor::setPos(viewport->mapToGlobal(point));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
    QMouseEvent double_click(QEvent::MouseButtonDblClick, point, viewport->mapToGlobal(point),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &double_click);
    QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
  }

  // Lives as long as the test object, so its path is the same for each test; cleanup empties it in
  // between.
  QTemporaryDir dir_;
  std::string root_;
  std::unique_ptr<TMainForm> form_;
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the code that
// moc generates for it is included below.
QUILLGATE_UI_TEST_MAIN(FileTreeTest)
#include "file_tree_test.moc"
