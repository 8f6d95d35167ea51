// Shared helpers of the window tests: the application set up as at start-up,
// and a script that answers modal windows from inside their own event loops.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "ui/application.h"
#include "ui/uHelpDlg.h"
#include "ui/uMainForm.h"

namespace quillgate::test {

// Answers modal windows one after the other: each step waits until the
// active modal window has the given object name, then acts on it (typing,
// pressing a button). A window that never shows fails the test instead of
// hanging it.
class ModalScript {
 public:
  using Action = std::function<void(QWidget*)>;

  ModalScript& Then(const QString& object_name, Action action) {
    steps_.emplace_back(object_name, std::move(action));
    return *this;
  }

  // Starts answering; call before the action that opens the first window.
  void Start() {
    clock_.start();
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  // Every step has been acted on to its end.
  bool Done() const { return steps_.empty() && outstanding_ == 0; }
  QStringList Seen() const { return seen_; }

 private:
  void Poll() {
    if (steps_.empty()) return;
    if (clock_.elapsed() > 20000) {
      // The expected window never came: close whatever is modal, so that the
      // test goes on to report the missing answer instead of hanging.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal->objectName() != steps_.front().first) {
      return;
    }
    // Act once the window is active, as a user would. The offscreen platform
    // has no window manager to give the focus back to a window when the one
    // above it closes, so ask for it as the window manager would.
    if (!modal->isActiveWindow()) {
      modal->activateWindow();
      return;
    }
    Action action = std::move(steps_.front().second);
    seen_.append(steps_.front().first);
    steps_.pop_front();
    // Acted on from a timer of its own: the action may open the next modal
    // window, and this poll must be free to run inside that window's loop.
    QPointer<QWidget> target(modal);
    ++outstanding_;
    QTimer::singleShot(0, modal, [this, target, action = std::move(action)] {
      if (target) action(target);
      --outstanding_;
    });
  }

  std::deque<std::pair<QString, Action>> steps_;
  QStringList seen_;
  int outstanding_ = 0;
  QTimer timer_;
  QElapsedTimer clock_;
};

// Presses a key in a modal window (Enter for its default button, Esc for its
// cancel button).
inline ModalScript::Action PressKey(Qt::Key key) {
  return [key](QWidget* window) { QTest::keyClick(window, key); };
}

// Keeps a message box's text in `text`, then presses a key in the box.
inline ModalScript::Action ReadTextAndPressKey(QString& text, Qt::Key key) {
  return [&text, key](QWidget* box) {
    text = static_cast<QMessageBox*>(box)->text();
    QTest::keyClick(box, key);
  };
}

// Keeps the text of one of the window's notes (an information box titled
// as the application, with OK alone) in `text`, then closes it with Enter.
inline ModalScript::Action ReadNote(QString& text) {
  return [&text](QWidget* window) {
    auto* box = static_cast<QMessageBox*>(window);
    text = box->text();
    QCOMPARE(box->windowTitle(), QStringLiteral("Quillgate"));
    QCOMPARE(box->icon(), QMessageBox::Information);
    QCOMPARE(box->buttons().size(), 1);
    QTest::keyClick(box, Qt::Key_Return);
  };
}

// The main window with its help window as start-up makes them, shown and
// active; MainForm and HelpDlg point at them until CloseMainForm. Fails the
// calling test when the window cannot be shown.
inline void ShowMainForm(std::unique_ptr<TMainForm>& form) {
  form = std::make_unique<TMainForm>();
  MainForm = form.get();
  HelpDlg = new THelpDlg(form.get());
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

// Deletes the window shown by ShowMainForm, the help window with it.
inline void CloseMainForm(std::unique_ptr<TMainForm>& form) {
  form.reset();
  MainForm = nullptr;
  HelpDlg = nullptr;
}

}  // namespace quillgate::test

// A Qt Test main that sets the application up as the real start-up does,
// with the executable named "quillgate".
#define QUILLGATE_UI_TEST_MAIN(TestClass)                                    \
  int main(int argc, char** argv) {                                          \
    quillgate::TApplication app(argc, argv);                                 \
    quillgate::SetUpApplication(app, QStringLiteral("/usr/bin/quillgate"));  \
    TestClass test;                                                          \
    return QTest::qExec(&test, argc, argv);                                  \
  }
