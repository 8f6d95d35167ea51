// The "Select Directory" picker driven as a user drives it: typed paths,
// the "Confirm" question answered both ways, folders created with their
// parents, an empty name, Cancel, and browsing that moves the working folder.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <stdexcept>

#include "tests/ui/ui_test_support.h"
#include "ui/folder_picker.h"

using namespace quillgate;
using namespace quillgate::test;

namespace {

// Folder names cross to the picker as std::string in the local 8-bit encoding, so checks on the
// result convert back with fromLocal8Bit instead of assuming UTF-8.
std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }

// Types `text` into the name box and presses OK.
ModalScript::Action TypeAndConfirm(const QString& text) {
  // The text is captured by value because the action runs later, when the caller's string may be
  // gone. The cast is unchecked, so this action may only be queued for a step whose window is the
  // picker.
  return [text](QWidget* window) {
    auto* dialog = static_cast<TSelectDirDlg*>(window);
    dialog->NameEdit->setFocus();
    // The box opens filled with the shown folder. Selecting everything makes the typed text
    // replace that path instead of being added to it.
    dialog->NameEdit->selectAll();
    // Typing an empty string sends no keys and would leave the old path in place, so the empty
    // case deletes the selection instead.
    if (text.isEmpty()) {
      QTest::keyClick(dialog->NameEdit, Qt::Key_Delete);
    } else {
      QTest::keyClicks(dialog->NameEdit, text);
    }
    QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
  };
}

ModalScript::Action PressCancel() {
  return [](QWidget* window) {
    QTest::mouseClick(static_cast<TSelectDirDlg*>(window)->CancelButton, Qt::LeftButton);
  };
}

}  // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it. The working
// folder belongs to the whole process and the picker changes it, so every test must start from a
// rebuilt tree and hand back the original folder.
class FolderPickerTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    saved_cwd_ = QDir::currentPath();
    QVERIFY(QDir(dir_.path()).mkpath("start/one"));
    QVERIFY(QDir(dir_.path()).mkpath("start/two"));
    // The temporary stream closes at the end of this statement, so the file is on disk before a
    // picker lists the folder.
    std::ofstream(Local(dir_.path() + "/start/note.txt")) << "x";
  }

  // Leaves the tree first, since a test may have ended with the working folder inside it.
  // removeRecursively also deletes the root itself, so the root is made again under the same path
  // for the next init.
  void cleanup() {
    QDir::setCurrent(saved_cwd_);
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
  }

  void layout() {
    TSelectDirDlg dialog(dir_.path());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Directory"));
    QCOMPARE(dialog.size(), QSize(424, 255));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.NameEdit->geometry(), QRect(8, 24, 313, 20));
    QCOMPARE(dialog.DirectoryList->geometry(), QRect(8, 72, 213, 138));
    QCOMPARE(dialog.FileList->geometry(), QRect(232, 72, 185, 93));
    QCOMPARE(dialog.DriveList->geometry(), QRect(232, 192, 185, 19));
    QCOMPARE(dialog.OkButton->geometry(), QRect(256, 224, 77, 27));
    QCOMPARE(dialog.CancelButton->geometry(), QRect(340, 224, 77, 27));
    QCOMPARE(dialog.OkButton->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.CancelButton->text(), QStringLiteral("Cancel"));
    QVERIFY(dialog.OkButton->isDefault());
    // Labels are found by their text. A missing one yields a default QPoint(0, 0) or a null buddy,
    // which matches none of the expected values below.
    QMap<QString, QPoint> labels;
    QMap<QString, QWidget*> buddies;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      labels[label->text()] = label->pos();
      buddies[label->text()] = label->buddy();
    }
    QCOMPARE(labels.value("Directory &Name:"), QPoint(8, 8));
    QCOMPARE(labels.value("&Directories:"), QPoint(8, 56));
    QCOMPARE(labels.value("&Files: (*.*)"), QPoint(232, 56));
    QCOMPARE(labels.value("D&rives:"), QPoint(232, 176));
    QCOMPARE(buddies.value("Directory &Name:"), dialog.NameEdit);
    QCOMPARE(buddies.value("&Directories:"), dialog.DirectoryList);
    QCOMPARE(buddies.value("D&rives:"), dialog.DriveList);
    // No network button on this platform, and no Help button.
    QCOMPARE(dialog.findChildren<QPushButton*>().size(), 2);
  }

  void focusAndTabOrder() {
    TSelectDirDlg dialog(dir_.path());
    dialog.show();
    // Keyboard focus is only settled once the window is active, so the focus checks have to wait
    // for it.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.DirectoryList);
    // The order starts after the folder list, which has the focus at first. The sixth Tab must
    // return there, which proves that the chain closes.
    const QList<QWidget*> order = {dialog.NameEdit, dialog.DriveList, dialog.OkButton,
                                   dialog.CancelButton, dialog.FileList, dialog.DirectoryList};
    for (QWidget* expected : order) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected);
    }
  }

  void opensAtGivenFolderAndMakesItWorking() {
    const QString start = dir_.path() + "/start";
    TSelectDirDlg dialog(start);
    QCOMPARE(dialog.ShownFolder(), start);
    QCOMPARE(dialog.NameText(), start);
    QCOMPARE(dialog.NameEdit->selectedText(), start);
    // The system may report the working folder with symbolic links resolved, so the expected path
    // is made canonical as well.
    QCOMPARE(QDir::currentPath(), QFileInfo(start).canonicalFilePath());
    // The folder list: "/" first, the shown folder, then its subfolders.
    QStringList entries;
    for (int i = 0; i < dialog.DirectoryList->count(); ++i) {
      entries.append(dialog.DirectoryList->item(i)->text());
    }
    QCOMPARE(entries.first(), QStringLiteral("/"));
    // The number of parent entries between "/" and "start" depends on where the temporary folder
    // lies, so only the two ends of the list are compared.
    QCOMPARE(entries.mid(entries.size() - 3), (QStringList{"start", "one", "two"}));
    QCOMPARE(dialog.DirectoryList->currentItem()->text(), QStringLiteral("start"));
    // One entry shows that the subfolders "one" and "two" are left out of the file list.
    QCOMPARE(dialog.FileList->count(), 1);
    QCOMPARE(dialog.FileList->item(0)->text(), QStringLiteral("note.txt"));
    QVERIFY(dialog.DriveList->count() >= 1);
    QVERIFY(dialog.DriveList->currentIndex() >= 0);
  }

  void opensAtWorkingFolderWhenGivenOneCannotBeShown_data() {
    QTest::addColumn<QString>("start");
    QTest::newRow("missing") << dir_.path() + "/gone";
    QTest::newRow("relative") << "two";  // names no place of its own
    QTest::newRow("empty") << "";
  }

  void opensAtWorkingFolderWhenGivenOneCannotBeShown() {
    QFETCH(QString, start);
    QDir::setCurrent(dir_.path() + "/start/one");
    // Makes start/one/two, so the relative row "two" does name an existing folder. Falling back to
    // start/one is then due to the path being relative, not to the folder being missing.
    QVERIFY(QDir().mkpath("two"));
    TSelectDirDlg dialog(start);
    QCOMPARE(dialog.ShownFolder(), QDir::currentPath());
    QVERIFY(dialog.ShownFolder().endsWith("/start/one"));
  }

  void openingAnEntryShowsIt() {
    TSelectDirDlg dialog(dir_.path() + "/start");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QList<QListWidgetItem*> found = dialog.DirectoryList->findItems("two", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    dialog.DirectoryList->setCurrentItem(found.first());
    QTest::keyClick(dialog.DirectoryList, Qt::Key_Return);
    QVERIFY(dialog.isVisible());  // Enter opened the entry; it did not press OK
    QVERIFY(dialog.ShownFolder().endsWith("/start/two"));
    QVERIFY(QDir::currentPath().endsWith("/start/two"));
    // The list now describes start/two, so the entry is searched for again. "start" is still
    // present, this time as the parent.
    found = dialog.DirectoryList->findItems("start", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // The item's rectangle is in viewport coordinates, which is why the mouse events go to the
    // viewport and not to the list widget.
    const QRect place = dialog.DirectoryList->visualItemRect(found.first());
    QWidget* viewport = dialog.DirectoryList->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, place.center());
    QMouseEvent double_click(QEvent::MouseButtonDblClick, place.center(),
                             viewport->mapToGlobal(place.center()), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the result can be checked on the next line.
    QApplication::sendEvent(viewport, &double_click);
    QVERIFY(dialog.ShownFolder().endsWith("/start"));
  }

  void existingTypedFolderIsPicked() {
    const QString target = dir_.path() + "/start/two";
    ModalScript script;
    script.Then("SelectDirectory", TypeAndConfirm(target));
    script.Start();
    // The string is both input and output: it names the folder to open at and is overwritten with
    // the pick.
    std::string folder = Local(dir_.path());
    QVERIFY(PickFolder(folder));
    QVERIFY(script.Done());
    QCOMPARE(QString::fromLocal8Bit(folder), target);
  }

  void missingFolderConfirmedIsCreatedWithParents() {
    // None of the three levels new, deeper and deepest exists yet, so one Yes has to create them
    // all.
    const QString target = dir_.path() + "/new/deeper/deepest";
    ModalScript script;
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    script.Then("SelectDirectory", TypeAndConfirm(target));
    script.Then("ConfirmBox", [&](QWidget* window) {
      auto* box = static_cast<QMessageBox*>(window);
      // The box's properties are copied out while it is open and compared after PickFolder has
      // returned.
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      for (QAbstractButton* button : box->buttons()) buttons.append(button->text());
      QCOMPARE(box->defaultButton()->text(), QStringLiteral("&Yes"));
      QCOMPARE(box->escapeButton()->text(), QStringLiteral("&No"));
      QTest::keyClick(box, Qt::Key_Return);
    });
    script.Start();
    std::string folder = Local(dir_.path());
    QVERIFY(PickFolder(folder));
    QVERIFY(script.Done());
    QCOMPARE(title, QStringLiteral("Confirm"));
    QCOMPARE(text, QStringLiteral("The specified directory does not exist. Create it?"));
    QCOMPARE(icon, QMessageBox::Question);
    // The order of buttons in a message box can vary with the platform style, so the names are
    // sorted before comparing.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"&No", "&Yes"}));
    QCOMPARE(QString::fromLocal8Bit(folder), target);
    QVERIFY(QFileInfo(target).isDir());
  }

  void answeringNoKeepsPickerOpen() {
    const QString target = dir_.path() + "/never";
    ModalScript script;
    QString text_after;
    script.Then("SelectDirectory", TypeAndConfirm(target));
    script.Then("ConfirmBox", PressKey(Qt::Key_Escape));
    // After No the picker must come up again with the typed path still in the box. This step
    // records that text, then cancels so that PickFolder can return.
    script.Then("SelectDirectory", [&](QWidget* window) {
      text_after = static_cast<TSelectDirDlg*>(window)->NameText();
      PressCancel()(window);
    });
    script.Start();
    std::string folder = Local(dir_.path() + "/start");
    QVERIFY(!PickFolder(folder));
    QVERIFY(script.Done());
    QCOMPARE(text_after, target);
    QCOMPARE(QString::fromLocal8Bit(folder), dir_.path() + "/start");
    QVERIFY(!QFileInfo::exists(target));
  }

  // The caller gets "made/here" exactly as typed, while the folder is created under start. The
  // name is usable only while the working folder stays where the picker left it.
  void relativeNameIsKeptAndResolvedAgainstShownFolder() {
    ModalScript script;
    script.Then("SelectDirectory", TypeAndConfirm("made/here"));
    script.Then("ConfirmBox", PressKey(Qt::Key_Return));
    script.Start();
    std::string folder = Local(dir_.path() + "/start");
    QVERIFY(PickFolder(folder));
    QCOMPARE(folder, std::string("made/here"));
    QVERIFY(QFileInfo(dir_.path() + "/start/made/here").isDir());
  }

  // An empty name still goes through the Confirm question, and the error comes after Yes. The
  // argument is already empty by then, so a caller that catches the error cannot count on its old
  // value.
  void emptyNameRaisesAfterClearingTheArgument() {
    ModalScript script;
    script.Then("SelectDirectory", TypeAndConfirm(QString()));
    script.Then("ConfirmBox", PressKey(Qt::Key_Return));
    script.Start();
    std::string folder = Local(dir_.path());
    try {
      PickFolder(folder);
      QFAIL("no error raised");
    } catch (const std::runtime_error& error) {
      QCOMPARE(QString(error.what()), QStringLiteral("Unable to create directory"));
    }
    QVERIFY(folder.empty());
  }

  void cancelChangesNothing() {
    ModalScript script;
    script.Then("SelectDirectory", PressCancel());
    script.Start();
    std::string folder = Local(dir_.path() + "/start");
    QVERIFY(!PickFolder(folder));
    QVERIFY(script.Done());
    QCOMPARE(QString::fromLocal8Bit(folder), dir_.path() + "/start");
  }

  // Escape must give the same outcome as the Cancel button: a false result and an untouched
  // argument.
  void escapeCancels() {
    ModalScript script;
    script.Then("SelectDirectory", PressKey(Qt::Key_Escape));
    script.Start();
    std::string folder = Local(dir_.path());
    QVERIFY(!PickFolder(folder));
    QVERIFY(script.Done());
    QCOMPARE(QString::fromLocal8Bit(folder), dir_.path());
  }

 private:
  // One temporary root serves all the tests; its path stays fixed while cleanup empties it between
  // them.
  QTemporaryDir dir_;
  QString saved_cwd_;
};

// The .moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file, not in a header.
QUILLGATE_UI_TEST_MAIN(FolderPickerTest)
#include "folder_picker_test.moc"
