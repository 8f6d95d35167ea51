// The help window: a fixed, modal window whose only control is the read-only
// text HelpMemo. Created once, hidden between showings, so the text keeps
// its caret and scroll position.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace quillgate {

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
