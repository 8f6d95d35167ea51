// The help window: a fixed, modal window whose only control is the read-only
// text HelpMemo. Created once, hidden between showings, so the text keeps
// its caret and scroll position.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace quillgate {

// The help text, 18 lines, exactly as shown to the user.
extern const char* const kHelpLines[18];
QString HelpText();

class THelpDlg : public QDialog {
  Q_OBJECT

 public:
  explicit THelpDlg(QWidget* parent = nullptr);

  QPlainTextEdit* HelpMemo = nullptr;

 protected:
  // Esc does not close it: the window has no buttons, only its close box.
  void keyPressEvent(QKeyEvent* event) override;
};

extern THelpDlg* HelpDlg;

}  // namespace quillgate
