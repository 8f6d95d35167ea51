/*
 * Lets the user browse to a folder and hands back the text of the name box. Double click, Enter in
 * the folder list and a choice of drive all lead to ShowFolder, which changes the working folder,
 * records it in shown_folder_ and then refills the name box and three lists from it. OK looks at
 * the name box alone, so a typed name counts even if no list shows it. PickFolder runs the dialog
 * and acts on the confirmed name after it closes.
 */
#include "ui/folder_picker.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyledItemDelegate>

#include <string>
#include <vector>

#include "app/file_tree.h"
#include "app/folder_picker_rules.h"
#include "app/layout.h"
#include "ui/application.h"
#include "ui/icons.h"

namespace quillgate {
namespace {

// Each folder list entry carries its full path and its depth; the path is what opening it uses, as
// the text is only the last part.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kLevelIndent = 8;

// Indents each entry of the folder list by its level: the path from the root
// down, then the shown folder's subfolders one level further in.
class TIndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only the left edge moves: an entry at level 3 starts 24 pixels further in and keeps its
    // right edge.
    option->rect.adjust(index.data(kLevelRole).toInt() * kLevelIndent, 0, 0, 0);
  }
};

std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }

// "Confirm": the two buttons "&Yes" (the default) and "&No" (also Esc).
bool ConfirmCreation(QWidget* parent) {
  TScreenCentredBox box(QMessageBox::Question, QString::fromLatin1(kConfirmCaption),
                        QString::fromLatin1(kCreateDirectoryQuestion), QMessageBox::NoButton,
                        parent);
  box.setObjectName(QStringLiteral("ConfirmBox"));
  box.setTextFormat(Qt::PlainText);
  QPushButton* yes = box.addButton(QString::fromLatin1(kConfirmYes), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QString::fromLatin1(kConfirmNo), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  // Esc counts as a click on No, so the comparison below yields false for it.
  box.setEscapeButton(no);
  ExecModal(box);
  return box.clickedButton() == yes;
}

// A control of the picker as its layout table gives it.
template <class Control>
Control* Make(const char* name, QWidget* parent) {
  auto* control = new Control(parent);
  PlaceControl(control, kSelectDirLayout.Control(name));
  return control;
}

}  // namespace

TSelectDirDlg::TSelectDirDlg(const QString& start_folder, QWidget* parent)
    : QDialog(parent), icons_(MakeClassIml()) {
  // CustomizeWindowHint turns off the default decorations, so only those listed appear: no
  // minimize or maximize button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplyWindowLayout(this, kSelectDirLayout);

  DirectoryList = Make<QListWidget>("DirectoryList", this);
  DirectoryList->setItemDelegate(new TIndentDelegate(DirectoryList));
  DirectoryList->setIconSize(QSize(kIconSize, kIconSize));
  DirectoryList->installEventFilter(this);

  NameEdit = Make<QLineEdit>("NameEdit", this);
  FileList = Make<QListWidget>("FileList", this);
  FileList->setSelectionMode(QAbstractItemView::NoSelection);
  DriveList = Make<QComboBox>("DriveList", this);
  // No network button: this system has no dialog for connecting network
  // drives.
  OkButton = Make<QPushButton>("OkButton", this);
  OkButton->setText(CaptionOf(kSelectDirLayout.Control("OkButton")));
  OkButton->setDefault(true);
  CancelButton = Make<QPushButton>("CancelButton", this);
  CancelButton->setText(CaptionOf(kSelectDirLayout.Control("CancelButton")));

  // Labels come after the controls because findChild can only find a buddy that already exists.
  for (const ControlLayout& layout : kSelectDirLayout.controls) {
    if (layout.kind != ControlKind::kLabel) continue;
    auto* label = new QLabel(CaptionOf(layout), this);
    label->setBuddy(findChild<QWidget*>(QString::fromLatin1(layout.labels)));
    PlaceControl(label, layout);
  }

  ApplyTabOrder(this, kSelectDirLayout);

  connect(OkButton, &QPushButton::clicked, this, [this] { Guarded([this] { OkButtonClick(); }); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(DirectoryList, &QListWidget::itemDoubleClicked, this,
          [this] { Guarded([this] { OpenDirectoryListEntry(); }); });
  // activated comes only from the user's choice, not from setCurrentIndex, so refilling the list
  // cannot start another folder change. It also comes when the current entry is chosen again,
  // which leads back to that volume's root.
  connect(DriveList, &QComboBox::activated, this,
          [this](int index) { Guarded([this, index] { DriveListChange(index); }); });

  // A relative start names no place of its own: it would only be resolved
  // against the working folder, which is shown instead.
  if (!OpensAtGivenFolder(Local(start_folder)) || !ShowFolder(start_folder)) {
    ShowFolder(QDir::currentPath());
  }
  DirectoryList->setFocus();
  MoveToScreenCentre(this);
}

QString TSelectDirDlg::NameText() const { return NameEdit->text(); }

bool TSelectDirDlg::ShowFolder(const QString& folder) {
  // An absolute path stays as it is; a relative one is joined to the working folder and its dots
  // are folded. From "/work/a", "../b" gives "/work/b".
  const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
  // Both tests come before any member changes. setCurrent is the real test of entry, since a
  // folder can exist and still refuse it.
  if (!QFileInfo(absolute).isDir() || !QDir::setCurrent(absolute)) return false;
  // Must be set before the three fills, which all read it.
  shown_folder_ = absolute;
  NameEdit->setText(absolute);
  NameEdit->selectAll();
  FillDirectoryList();
  FillFileList();
  FillDriveList();
  return true;
}

// For "/work/made" the entries are "/" at level 0, "work" at 1, "made" at 2 and the subfolders of
// "made" at 3. For "/" there are no parts, so its subfolders stand at level 1.
void TSelectDirDlg::FillDirectoryList() {
  DirectoryList->clear();
  // The path from the root down, each folder one level further in.
  QStringList parts = shown_folder_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path = QStringLiteral("/");
  auto add = [&](const QString& text, const QString& item_path, int level, int icon) {
    // Passing the list as parent appends the item and gives the list ownership; clear() later
    // deletes it.
    auto* item = new QListWidgetItem(QIcon(icons_[icon]), text, DirectoryList);
    item->setData(kPathRole, item_path);
    item->setData(kLevelRole, level);
    return item;
  };
  QListWidgetItem* current = add(QStringLiteral("/"), path, 0, OpenFolderIcon);
  int level = 0;
  for (const QString& part : parts) {
    // The first round joins "/" and "/" and "work" into "//work", which cleanPath reduces to
    // "/work".
    path = QDir::cleanPath(path + QLatin1Char('/') + part);
    current = add(part, path, ++level, OpenFolderIcon);
  }
  // Without QDir::Hidden in the filter, hidden folders are not listed.
  const QStringList subfolders =
      QDir(shown_folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : subfolders) {
    add(name, QDir::cleanPath(shown_folder_ + QLatin1Char('/') + name), level + 1,
        ClosedFolderIcon);
  }
  // The shown folder itself becomes current, not its first subfolder.
  DirectoryList->setCurrentItem(current);
}

void TSelectDirDlg::FillFileList() {
  FileList->clear();
  const QStringList files = QDir(shown_folder_).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
  for (const QString& name : files) {
    auto* item = new QListWidgetItem(name, FileList);
    item->setForeground(grey);
  }
}

void TSelectDirDlg::FillDriveList() {
  std::vector<std::string> mount_points;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid()) mount_points.push_back(Local(volume.rootPath()));
  }
  const std::vector<std::string> roots = DriveRoots(mount_points);
  const QSignalBlocker blocker(DriveList);
  DriveList->clear();
  // Entries keep the order of roots, so the index from HoldingRoot fits the combo box as well.
  for (const std::string& root : roots) DriveList->addItem(QString::fromLocal8Bit(root));
  // The volume that holds the shown folder.
  DriveList->setCurrentIndex(HoldingRoot(roots, Local(shown_folder_)));
}

void TSelectDirDlg::OpenDirectoryListEntry() {
  if (QListWidgetItem* item = DirectoryList->currentItem()) {
    // toString() makes a copy that lives until the call ends. This matters because ShowFolder
    // clears the list and so deletes the item.
    ShowFolder(item->data(kPathRole).toString());
  }
}

void TSelectDirDlg::DriveListChange(int index) {
  if (index >= 0) ShowFolder(DriveList->itemText(index));
}

bool TSelectDirDlg::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the folder list opens the entry; it does not press OK.
  if (watched == DirectoryList && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Guarded([this] { OpenDirectoryListEntry(); });
      // Consumed even when no entry is current or the folder cannot be shown, so the key never
      // reaches the default button.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TSelectDirDlg::OkButtonClick() {
  // Answering No returns to the open dialog with the name kept. Nothing is created here; that is
  // left to PickFolder once the dialog is accepted.
  if (AsksBeforeCreating(Local(NameText())) && !ConfirmCreation(this)) return;
  accept();
}

bool PickFolder(std::string& folder) {
  TSelectDirDlg dialog(QString::fromLocal8Bit(folder), QApplication::activeWindow());
  // Cancel leaves the caller's string alone, but nothing here sets back the working folder that
  // browsing changed.
  if (ExecModal(dialog) != QDialog::Accepted) return false;
  ConfirmPickedFolder(folder, Local(dialog.NameText()));
  return true;
}

}  // namespace quillgate
