// The folder picker of Open File: a modal "Select Directory" dialog with a
// name box, the folder list, the shown folder's files and the mounted
// volumes. Showing a folder makes it the process's working folder. Its
// layout and rules are app/'s (kSelectDirLayout, app/folder_picker_rules.h).
#pragma once

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QString>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quillgate {

class TSelectDirDlg : public QDialog {
  Q_OBJECT

 public:
  // Opens at `start_folder` when it is an absolute path of a folder that can
  // be shown, else at the working folder.
  //   "/work/gone" (missing) -> working folder;  "made/here" -> working folder
  explicit TSelectDirDlg(const QString& start_folder, QWidget* parent = nullptr);

  // Shows `folder` (relative to the working folder) and makes it the working
  // folder; false, changing nothing, when it is not a folder that can be
  // entered.
  bool ShowFolder(const QString& folder);
  QString ShownFolder() const { return shown_folder_; }
  QString NameText() const;

  QLineEdit* NameEdit = nullptr;
  QListWidget* DirectoryList = nullptr;
  QListWidget* FileList = nullptr;
  QComboBox* DriveList = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OkButtonClick();
  void FillDirectoryList();
  void FillFileList();
  void FillDriveList();
  void OpenDirectoryListEntry();
  void DriveListChange(int index);

  QString shown_folder_;
  // The folder list's icons by ClassIcon, drawn once rather than for
  // every folder shown.
  const QList<QPixmap> icons_;
};

// Asks for a folder, opening at `folder`. True when the user confirmed one:
// `folder` then holds the name box's text unchanged, and the folder has been
// created with its missing parents where it did not exist. False on Cancel,
// `folder` unchanged. An empty confirmed name sets `folder` empty and then
// raises "Unable to create directory" (ConfirmPickedFolder).
bool PickFolder(std::string& folder);

}  // namespace quillgate
