// The main window and the help window as a user meets them: layout, texts,
// focus and Tab order, access letters, the link label, the help text, and
// errors shown by the one error box.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "app/app_settings.h"
#include "app/help_text.h"
#include "tests/ui/ui_test_support.h"
#include "ui/application.h"
#include "ui/file_tree_view.h"
#include "ui/icons.h"
#include "ui/uHelpDlg.h"
#include "ui/uMainForm.h"

using namespace quillgate;
using namespace quillgate::test;

namespace {

// An object whose event handling fails, as a handler would.
class FailingObject : public QObject {
 public:
  // Throws only for QEvent::User; other events go on to QObject. The message has no full stop, so
  // errorEscapingAnEventIsReported can see the box add one.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("Cannot open file /x/a.dfm");
    return QObject::event(event);
  }
};

// WindowText is the palette role a QLabel draws its text with, so this reads the colour the user
// sees.
QColor LabelColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

}  // namespace

// Qt Test runs the private slots as test functions, with init and cleanup around each, so a test
// starts with a fresh form. A slot named X_data supplies the rows that X then fetches with QFETCH,
// one run per row.
class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  // The QVERIFY checks inside ShowMainForm return only from that helper, but a failure in init
  // makes Qt Test skip the test function, so no test works on a window that did not come up.
  void init() { ShowMainForm(form_); }

  // Runs even when a failed check has returned early from the test, so the next test does not meet
  // a leftover form.
  void cleanup() { CloseMainForm(form_); }

  void mainWindowSettings() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("Quillgate 1.12 Freeware"));
    QCOMPARE(form_->pos(), QPoint(281, 173));
    QCOMPARE(form_->size(), QSize(632, 366));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));
    // pixelSize() is -1 for a font set in points, so this also proves the size was set in pixels,
    // as the fixed pixel layout needs.
    QCOMPARE(form_->font().pixelSize(), 11);
    // QFont::family() gives the family asked for, not the one the system found, so this holds on
    // machines without that font.
    QCOMPARE(form_->font().family(), QStringLiteral("MS Sans Serif"));
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("text");
    QTest::newRow("OpenBtn") << "OpenBtn" << QRect(526, 41, 80, 25) << "Open &File";
    QTest::newRow("ConvBtn") << "ConvBtn" << QRect(526, 111, 80, 25) << "&Convert";
    QTest::newRow("BackCkb") << "BackCkb" << QRect(526, 189, 85, 17) << "Keep Backup";
    QTest::newRow("HelpBtn") << "HelpBtn" << QRect(526, 251, 80, 25) << "&Help";
    // The empty text is a filler: the tree is not a button, so controls() does not compare it.
    QTest::newRow("InputTrv") << "InputTrv" << QRect(8, 8, 500, 320) << "";
  }

  void controls() {
    QFETCH(QString, name);
    QFETCH(QRect, bounds);
    QFETCH(QString, text);
    // Looks the control up by its objectName, so renaming an object in the form breaks this even
    // if the member keeps its name.
    auto* control = form_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), bounds);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) QCOMPARE(button->text(), text);
  }

  void buttonsAreNotDefault() {
    for (QPushButton* button : {form_->OpenBtn, form_->ConvBtn, form_->HelpBtn}) {
      QVERIFY(!button->isDefault());
      // A QPushButton inside a QDialog has autoDefault on unless it is switched off, and Enter
      // could then press a button that the user did not choose.
      QVERIFY(!button->autoDefault());
    }
    QVERIFY(!form_->BackCkb->isChecked());
  }

  void urlLabelLooks() {
    QLabel* label = form_->UrlLabel;
    QCOMPARE(label->pos(), QPoint(8, 337));
    QCOMPARE(label->text(), QString::fromUtf8(kMakerUrl) + "    " + QString::fromUtf8(kRightsNotice));
    QVERIFY(label->text().startsWith("http://") && label->text().contains(".example.org"));
    QCOMPARE(label->font().pixelSize(), 16);
    QVERIFY(label->font().bold());
    QVERIFY(label->font().italic());
    QCOMPARE(LabelColour(label), QColor(0, 0, 255));
    // Without focus the label stays out of the Tab round that startFocusAndTabOrder walks.
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    QVERIFY(!label->autoFillBackground());
    // It sizes itself to its text.
    QCOMPARE(label->size(), label->sizeHint());
  }

  void treeSettings() {
    TFileTreeView* tree = form_->InputTrv;
    QCOMPARE(tree->indentation(), 19);
    QVERIFY(tree->rootIsDecorated());
    QVERIFY(!tree->isSortingEnabled());
    QVERIFY(!tree->dragEnabled());
    QVERIFY(!tree->acceptDrops());
    QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
    // Tests this one flag: a click on an already selected node opens its editor. Other triggers
    // may be set as well.
    QVERIFY(tree->editTriggers() & QAbstractItemView::SelectedClicked);
    // The counts match the lists from MakeClassIml and MakeStateIml, which icons() checks picture
    // by picture.
    QCOMPARE(tree->Images().size(), 3);
    QCOMPARE(tree->StateImages().size(), 4);
    QCOMPARE(tree->model()->rowCount(), 0);
  }

  void startFocusAndTabOrder() {
    QCOMPARE(QApplication::focusWidget(), form_->OpenBtn);
    // Focus starts on OpenBtn, so the list begins with the control after it and ends with OpenBtn:
    // five Tabs make a full round.
    const QList<QWidget*> order = {form_->ConvBtn, form_->BackCkb, form_->HelpBtn,
                                   form_->InputTrv, form_->OpenBtn};
    for (QWidget* expected : order) {
      // The key goes to whichever widget has the focus now, so each step builds on the one before
      // it.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected);
    }
  }

  void accessLetters() {
    int picks = 0;
    // Takes the place of the folder picker: it counts the calls, leaves the folder untouched and
    // reports that nothing was picked.
    form_->pick_folder = [&picks](std::string&) {
      ++picks;
      return false;
    };
    QTest::keyClick(form_.get(), Qt::Key_F, Qt::AltModifier);
    // An access letter makes Qt animate the click, and the button fires a moment later from the
    // event loop; hence the waiting form of the check.
    QTRY_COMPARE(picks, 1);

    ModalScript script;
    QString summary;
    script.Then("SummaryBox", ReadTextAndPressKey(summary, Qt::Key_Escape));
    script.Then("HelpDlg", [](QWidget* help) { help->close(); });
    script.Start();
    QTest::keyClick(form_.get(), Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(summary, QStringLiteral("No File(s) Selected."));
    // Key shortcuts work only in the active window, and the summary box has just taken that place,
    // so the form is made active again before Alt+H.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(form_.get(), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(script.Done());
    QVERIFY(!HelpDlg->isVisible());
  }

  void enterPressesTheFocusedButtonOnly() {
    int picks = 0;
    form_->pick_folder = [&picks](std::string&) {
      ++picks;
      return false;
    };
    QTest::keyClick(form_->OpenBtn, Qt::Key_Return);
    // Read without waiting: the handler must have run before keyClick returns.
    QCOMPARE(picks, 1);
    // The keypad's Enter is a key code of its own, so it is tried apart from Return.
    QTest::keyClick(form_->OpenBtn, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(picks, 2);
    // No default button: Enter elsewhere presses nothing.
    form_->InputTrv->setFocus();
    QTest::keyClick(form_->InputTrv, Qt::Key_Return);
    form_->BackCkb->setFocus();
    QTest::keyClick(form_->BackCkb, Qt::Key_Return);
    QCOMPARE(picks, 2);
    QVERIFY(!form_->BackCkb->isChecked());

    ModalScript script;
    script.Then("SummaryBox", PressKey(Qt::Key_Escape));
    script.Start();
    form_->ConvBtn->setFocus();
    QTest::keyClick(form_->ConvBtn, Qt::Key_Return);
    // No wait is needed: keyClick returns only once the summary box's own event loop has ended,
    // and that cannot happen before the script's action is finished.
    QVERIFY(script.Done());
  }

  void applicationTitle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/quillgate" << "Quillgate";
    // The folder is dropped, the name is cut at its first dot, and only the first letter stays a
    // capital: CONVERT.TOOL.EXE gives CONVERT, then Convert.
    QTest::newRow("first dot") << "/opt/CONVERT.TOOL.EXE" << "Convert";
    QTest::newRow("no dot, capitals") << "/x/QUILLGATE" << "Quillgate";
    QTest::newRow("mixed case") << "./qGate" << "Qgate";
    // The dot in "/a.b" must not count; only dots after the last slash cut the name.
    QTest::newRow("dot in folder") << "/a.b/tool" << "Tool";
    QTest::newRow("no folder") << "Quill.Gate" << "Quill";
    // The first dot is the first character, so nothing is left before it and the title is empty.
    QTest::newRow("leading dot") << "/x/.hidden" << "";
    // É takes two bytes in UTF-8 but is one letter: it stays a capital while CRIRE is lowered.
    // This is why the letter case rules are passed in to the function.
    QTest::newRow("outside ASCII") << QString::fromUtf8("/x/ÉCRIRE") << QString::fromUtf8("Écrire");
  }

  void applicationTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(QString::fromStdString(ApplicationTitleFromPath(path.toStdString(), QtLetterCase())),
             title);
  }

  void titleAndTaskBarName() {
    // The title comes from the path "/usr/bin/quillgate" that the test main hands to
    // SetUpApplication, not from the name of the test program.
    QCOMPARE(QString::fromStdString(ApplicationTitle()), QStringLiteral("Quillgate"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quillgate"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(QUILLGATE_VERSION));
    QCOMPARE(QCoreApplication::organizationName(), QString::fromUtf8(kMakerName));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("quillgate"));
    QVERIFY(!QApplication::windowIcon().isNull());
  }

  void errorInHandlerIsReported() {
    // The return type must be written out: a lambda with no return statement would be taken as
    // void and would not fit a callback returning bool.
    form_->pick_folder = [](std::string& folder) -> bool {
      folder.clear();
      throw std::runtime_error("Unable to create directory");
    };
    ModalScript script;
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    script.Then("ReportErrorBox", [&](QWidget* window) {
      // The cast relies on the script having matched the object name "ReportErrorBox" first.
      auto* box = static_cast<QMessageBox*>(window);
      caption = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      QTest::keyClick(box, Qt::Key_Return);
    });
    script.Start();
    QTest::mouseClick(form_->OpenBtn, Qt::LeftButton);
    QTRY_VERIFY(script.Done());
    QCOMPARE(caption, QStringLiteral("Quillgate"));
    QCOMPARE(text, QStringLiteral("Unable to create directory."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, 1);
    // The failed pick must leave no folder remembered.
    QVERIFY(form_->Logic().LastFolder.empty());
    // The application goes on with the next event.
    int picks = 0;
    form_->pick_folder = [&picks](std::string&) {
      ++picks;
      return false;
    };
    QTest::mouseClick(form_->OpenBtn, Qt::LeftButton);
    QCOMPARE(picks, 1);
  }

  void errorEscapingAnEventIsReported() {
    FailingObject failing;
    ModalScript script;
    QString text;
    script.Then("ReportErrorBox", ReadTextAndPressKey(text, Qt::Key_Escape));
    script.Start();
    QEvent event(QEvent::User);
    // sendEvent delivers at once through the application object's notify, so the box has been
    // opened and answered by the time it returns.
    QCoreApplication::sendEvent(&failing, &event);
    QVERIFY(script.Done());
    // The dot in "a.dfm" does not count as an ending: a full stop is still added.
    QCOMPARE(text, QStringLiteral("Cannot open file /x/a.dfm."));
  }

  void urlLabelColoursAndClick() {
    QList<QUrl> opened;
    // Records the address instead of starting a browser.
    form_->open_url = [&opened](const QUrl& url) { opened.append(url); };
    QLabel* label = form_->UrlLabel;
    QTest::mouseMove(label, QPoint(20, 5));
    // The hover change reaches the label through the event loop, so the colour is waited for.
    QTRY_COMPARE(LabelColour(label), QColor(255, 0, 0));
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    // Exactly one address is opened, and it is the maker's URL alone, without the rights notice
    // that shares the label.
    QCOMPARE(opened, QList<QUrl>{QUrl(QString::fromUtf8(kMakerUrl))});
    QCOMPARE(LabelColour(label), QColor(255, 0, 0));
    QTest::mouseMove(form_->OpenBtn, QPoint(5, 5));
    QTRY_COMPARE(LabelColour(label), QColor(0, 0, 255));
  }

  void helpText() {
    const QStringList expected = {
        "Introducation",
        "",
        "  Quillgate is a tool to converts binary ",
        "format delphi form (.dfm) file to text formt dfm file, it ",
        "also converts delphi6 and above version's dfm file's ",
        "WideString & UTF8String encoding to delphi5 compatible ",
        "encoding, e.g. converts #186#186#215#214 to ",
        "corresponding chinese character for correctly display in ",
        "unicode supported english system.",
        "",
        "Direction",
        "",
        "  Use \"Open File\" button to open your .dfm files, select ",
        "which file(s) you wish to be converted, then click ",
        "\"Convert\" button to start the conversion. If you checked ",
        "\"Keep Backup\", corresponding backup file with a .bindfm ",
        "extension of the original .dfm file(s) will be created at ",
        "the same directory.",
    };
    // Compared character for character, so the spelling and the spaces at line ends count.
    QCOMPARE(HelpDlg->HelpMemo->toPlainText().split('\n'), expected);
  }

  void helpWindowSettings() {
    QCOMPARE(HelpDlg->windowTitle(), QStringLiteral("Help"));
    QCOMPARE(HelpDlg->pos(), QPoint(467, 181));
    QCOMPARE(HelpDlg->size(), QSize(331, 350));
    QCOMPARE(HelpDlg->minimumSize(), HelpDlg->maximumSize());
    QVERIFY(!(HelpDlg->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(HelpDlg->windowFlags() & Qt::WindowMinimizeButtonHint);
    QPlainTextEdit* memo = HelpDlg->HelpMemo;
    QCOMPARE(memo->geometry(), QRect(0, 0, 331, 350));
    QVERIFY(memo->isReadOnly());
    // With wrapping on and both scroll bars off, a line that is too long would wrap and push text
    // out of view without a sign; the width check at the end guards against that.
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->palette().color(QPalette::Text), QColor(0, 0, 0));
    // Vrinda where it is installed, else its narrow stand-in.
    const QFontInfo font(memo->font());
    // QFontInfo reports the font really in use, unlike QFont::family().
    QVERIFY(font.family() == "Vrinda" || font.family() == "Liberation Sans Narrow");
    // Every line of the text fits on one row: none is wrapped.
    const QFontMetrics metrics(memo->font());
    // The document margin lies on both sides of the text, so it is taken off twice.
    const int room = memo->contentsRect().width() -
                     2 * static_cast<int>(memo->document()->documentMargin());
    for (const QString& line : QString::fromLatin1(HelpText("\n")).split('\n')) {
      QVERIFY2(metrics.horizontalAdvance(line) < room, qPrintable(line));
    }
    QVERIFY(!HelpDlg->isVisible());
  }

  void helpWindowKeptBetweenShowings() {
    THelpDlg* first = nullptr;
    int position = -1;
    QWidget* focus = nullptr;
    ModalScript script;
    script.Then("HelpDlg", [&](QWidget* window) {
      first = static_cast<THelpDlg*>(window);
      focus = QApplication::focusWidget();
      // The cursor starts at the top, so two Downs and an End leave it at the end of the third
      // line. The second showing must find it there.
      QTest::keyClick(first->HelpMemo, Qt::Key_Down);
      QTest::keyClick(first->HelpMemo, Qt::Key_Down);
      QTest::keyClick(first->HelpMemo, Qt::Key_End);
      window->close();
    });
    script.Then("HelpDlg", [&](QWidget* window) {
      QCOMPARE(static_cast<THelpDlg*>(window), first);
      position = static_cast<THelpDlg*>(window)->HelpMemo->textCursor().position();
      // Esc does not close it: it has no buttons.
      QTest::keyClick(window, Qt::Key_Escape);
      QVERIFY(window->isVisible());
      window->close();
    });
    script.Start();
    // Returns only after the first script step has closed the modal window, so the next click is a
    // true second showing.
    QTest::mouseClick(form_->HelpBtn, Qt::LeftButton);
    QVERIFY(!HelpDlg->isVisible());
    QTest::mouseClick(form_->HelpBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(first, HelpDlg);
    QCOMPARE(focus, HelpDlg->HelpMemo);
    const QString text = HelpDlg->HelpMemo->toPlainText();
    // Adding 7, the length of "binary ", gives the position after the third line's last space. The
    // first two lines take 15 characters with their line breaks and "binary " starts at 49, so the
    // result is 56.
    const int end_of_third_line = static_cast<int>(text.indexOf("binary ") + 7);
    QCOMPARE(position, end_of_third_line);
  }

  void altF4ClosesEitherWindow() {
    ModalScript script;
    script.Then("HelpDlg", [](QWidget* help) { QTest::keyClick(help, Qt::Key_F4, Qt::AltModifier); });
    script.Start();
    QTest::keyClick(form_->HelpBtn, Qt::Key_Return);
    QVERIFY(script.Done());
    QVERIFY(!HelpDlg->isVisible());
    QVERIFY(form_->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), form_.get());
    // Closing the last window would otherwise tell the application to quit, and the later tests
    // share that application. The setting is put back below.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTest::keyClick(form_->OpenBtn, Qt::Key_F4, Qt::AltModifier);
    QVERIFY(!form_->isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(true);
  }

  void closedModalWindowsHandTheKeyboardBack() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved_cwd = QDir::currentPath();
    // The name typed in the picker is relative, so the new folder is made inside the temporary
    // one.
    QDir::setCurrent(dir.path());
    ModalScript script;
    script.Then("HelpDlg", [](QWidget* help) { help->close(); });
    script.Then("SummaryBox", PressKey(Qt::Key_Return));
    // The picker with the question above it: both close one after the other.
    script.Then("SelectDirectory", [](QWidget* picker) {
      auto* name = picker->findChild<QLineEdit*>();
      // No such folder exists yet, which is what brings up the ConfirmBox answered by the next
      // step.
      name->setText(QStringLiteral("made"));
      QTest::keyClick(name, Qt::Key_Return);
    });
    script.Then("ConfirmBox", PressKey(Qt::Key_Return));
    script.Start();
    QTest::mouseClick(form_->HelpBtn, Qt::LeftButton);
    QTRY_COMPARE(QApplication::activeWindow(), form_.get());
    QTest::mouseClick(form_->ConvBtn, Qt::LeftButton);
    QTRY_COMPARE(QApplication::activeWindow(), form_.get());
    QTest::mouseClick(form_->OpenBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QTRY_COMPARE(QApplication::activeWindow(), form_.get());
    // The folder is remembered as it was typed, not as a full path.
    QCOMPARE(form_->Logic().LastFolder, std::string("made"));
    QVERIFY(QFileInfo(dir.path() + "/made").isDir());
    // The working folder belongs to the whole process, so it is restored for later tests and
    // before the temporary folder is deleted.
    QDir::setCurrent(saved_cwd);
  }

  void icons() {
    const QList<QPixmap> class_icons = MakeClassIml();
    const QList<QPixmap> state_icons = MakeStateIml();
    QCOMPARE(class_icons.size(), 3);
    QCOMPARE(state_icons.size(), 4);
    for (const QPixmap& icon : class_icons + state_icons) {
      QCOMPARE(icon.size(), QSize(16, 16));
      QVERIFY(icon.hasAlphaChannel());
    }
    // Tick boxes: only the sunken top and left edges, the rest transparent.
    const QImage empty = state_icons[1].toImage();
    // The sunken edge is two pixels deep: grey outside at (2, 2), black inside at (3, 3).
    QCOMPARE(empty.pixelColor(2, 2), QColor(128, 128, 128));
    QCOMPARE(empty.pixelColor(3, 3), QColor(0, 0, 0));
    QCOMPARE(empty.pixelColor(8, 8).alpha(), 0);
    QCOMPARE(empty.pixelColor(14, 14).alpha(), 0);
    // The point (7, 11) lies on the tick itself: black in image 2, grey in image 3, which is how
    // the two states are told apart.
    QCOMPARE(state_icons[2].toImage().pixelColor(7, 11), QColor(0, 0, 0));
    QCOMPARE(state_icons[3].toImage().pixelColor(7, 11), QColor(128, 128, 128));
    const QImage app_icon = MakeApplicationImage();
    QCOMPARE(app_icon.size(), QSize(32, 32));
    QCOMPARE(app_icon.pixelColor(0, 0).alpha(), 0);
    // The desktop entry's icons at the theme's sizes: the same lettering,
    // black and red, drawn at each size.
    for (const int size : {16, 48, 256}) {
      const QImage icon = MakeApplicationImage(size);
      QCOMPARE(icon.size(), QSize(size, size));
      QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
      bool black = false, red = false;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          const QColor pixel = icon.pixelColor(x, y);
          // Small sizes are all edges, smoothed: dark enough and red enough.
          if (pixel.alpha() < 128 || pixel.green() > 64 || pixel.blue() > 64) continue;
          // Green and blue are already known to be low here, so red alone decides: below 64 is
          // black, above 192 is red, and a blend such as 130 counts as neither.
          black = black || pixel.red() < 64;
          red = red || pixel.red() > 192;
        }
      }
      QVERIFY2(black && red, qPrintable(QString("size %1").arg(size)));
    }
  }

 private:
  // Owns the main window. The help window is made as its child and goes with it, so HelpDlg must
  // not be deleted separately.
  std::unique_ptr<TMainForm> form_;
};

QUILLGATE_UI_TEST_MAIN(MainFormTest)
#include "main_form_test.moc"
