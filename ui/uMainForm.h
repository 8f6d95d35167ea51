// The main window: the tree of folders and form files, Open File, Convert,
// the Keep Backup box, Help, and the maker's link.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPixmap>
#include <QPoint>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>

#include "app/conversion_run.h"
#include "app/main_window_logic.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quillgate {

class TFileTreeModel;
class TFileTreeView;

// A thin view of MainWindowLogic: it builds itself from kMainFormLayout,
// shows the logic's tree, forwards the events to it and shows the boxes it
// asks for.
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

  // The tree, LastFolder and every rule of the window.
  MainWindowLogic& Logic() { return logic_; }
  FileTree& Tree() { return logic_.Tree(); }

  // Event handlers.
  void UrlLabelClick();
  void UrlLabelMouseMove();
  void UrlLabelMouseLeave();
  void OpenBtnClick();
  void ConvBtnClick();
  void HelpBtnClick();
  // A click in the tree, released at `viewport_point`.
  void InputTrvClick(const QPoint& viewport_point);
  void InputTrvKeyDown(int key);
  bool InputTrvCollapsing(FileTreeNode* node);
  void InputTrvCollapsed(FileTreeNode* node);
  void InputTrvExpanded(FileTreeNode* node);

  // Seams: the folder picker (PickFolder) and the opening of a web address
  // in the default browser.
  FolderPicker pick_folder;
  // How long Convert waits for a form that another program holds.
  std::chrono::milliseconds lock_wait = kWindowLockWait;
  std::function<void(const QUrl&)> open_url;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowSummary(const std::string& text);
  void ShowLossReport(const std::string& text);
  void ShowFailureReport(const std::string& text);
  // A box captioned with the application's title, with one OK button.
  void ShowMessage(QMessageBox::Icon icon, const QString& name, const std::string& text);
  void Repaint();
  // Records that `node` was expanded or collapsed and shows its folder icon
  // open or closed.
  void ShowExpanded(FileTreeNode* node, bool expanded);

  MainWindowLogic logic_;
  TFileTreeModel* model_ = nullptr;
  bool url_pressed_ = false;
};

extern TMainForm* MainForm;

}  // namespace quillgate
