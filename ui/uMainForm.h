// The main window: the tree of folders and form files, Open File, Convert,
// the Keep Backup box, Help, and the maker's link.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPixmap>
#include <QPoint>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/file_tree.h"
#include "files/form_file_batch.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quillgate {

class TFileTreeModel;
class TFileTreeView;

inline constexpr const char kMainCaption[] = "Quillgate 1.12 Freeware";

// The summary of a run, carriage returns and all:
//   (0, 0) -> "No File(s) Selected."
//   (3, 0) -> "File(s) Converted."
//   (2, 1) -> "2 File(s) Converted.\r\r1 File(s) not Converted\r\rThose are not binary dfm files."
std::string SummaryText(std::int32_t converted_count, std::int32_t not_converted_count);

// The note shown after the summary when characters were lost, naming the
// files, one to a line:
//   ({"/p/a.dfm"}, 1252) -> "Some characters of these files cannot be
//   written in code page 1252 ... .bindfm:\r\r/p/a.dfm"
std::string LossReportText(const std::vector<std::string>& files, int code_page);

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  QLabel* UrlLabel = nullptr;
  QPushButton* OpenBtn = nullptr;
  QPushButton* ConvBtn = nullptr;
  QCheckBox* BackCkb = nullptr;
  QPushButton* HelpBtn = nullptr;
  TFileTreeView* InputTrv = nullptr;
  QList<QPixmap> StateIml;
  QList<QPixmap> ClassIml;

  // The folder Open File starts at; empty until the first Open File.
  std::string LastFolder;

  FileTree& Tree() { return tree_; }

  // Event handlers.
  void UrlLabelClick();
  void UrlLabelMouseMove();
  void UrlLabelMouseLeave();
  void OpenBtnClick();
  void ConvBtnClick();
  void HelpBtnClick();
  void InputTrvClick();
  void InputTrvKeyDown(int key);
  bool InputTrvCollapsing(FileTreeNode* node);
  void InputTrvCollapsed(FileTreeNode* node);
  void InputTrvExpanded(FileTreeNode* node);

  // The walk of a conversion run over `node` and its descendants; adds to
  // the two counters. Each file goes through the run's batch, which puts
  // its text in place and deletes its backup once the text is on disk.
  void ConvertCheckedNodes(FileTreeNode* node);
  std::int32_t ConvertedCount = 0;
  std::int32_t NotConvertedCount = 0;

  // Seams: the folder picker (PickFolder) and the opening of a web address
  // in the default browser.
  std::function<bool(std::string&)> pick_folder;
  std::function<void(const QUrl&)> open_url;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowSummary(const std::string& text);
  void ShowLossReport(const std::string& text);
  // A box captioned with the application's title, with one OK button.
  void ShowMessage(QMessageBox::Icon icon, const QString& name, const std::string& text);
  void CountConversion(const FileConversionReport& report);
  void Repaint();
  // Toggles the tick of `node` (nothing when it is null) and shows it.
  void ToggleTick(FileTreeNode* node);
  // Records that `node` was expanded or collapsed and shows its folder icon
  // open or closed.
  void ShowExpanded(FileTreeNode* node, bool expanded);

  FileTree tree_;
  // The run in progress: its batch, and the files that lost characters.
  FormFileBatch* batch_ = nullptr;
  std::vector<std::string> lossy_files_;
  TFileTreeModel* model_ = nullptr;
  bool url_pressed_ = false;
};

extern TMainForm* MainForm;

}  // namespace quillgate
