/*
 * Shows the help text in one read-only pane, filled once when the window is built. The pane takes
 * the focus on the dialog's behalf, so keys go to it first and reach the dialog's own handler only
 * if it leaves them unused.
 */
#include "ui/uHelpDlg.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "app/help_text.h"
#include "app/layout.h"
#include "ui/application.h"

namespace quillgate {

THelpDlg* HelpDlg = nullptr;

THelpDlg::THelpDlg(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  ApplyWindowLayout(this, kHelpDlgLayout);
  UseButtonFace(this);

  HelpMemo = new QPlainTextEdit(this);
  PlaceControl(HelpMemo, kHelpDlgLayout.Control("HelpMemo"));
  HelpMemo->setReadOnly(true);
  // Read-only, yet the caret moves and text can be selected.
  HelpMemo->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  HelpMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  HelpMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  HelpMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Hiding the bar does not stop scrolling: the caret still brings further lines into view.
  HelpMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  HelpMemo->setFont(HelpFont());
  HelpMemo->document()->setDocumentMargin(2);
  QPalette text = HelpMemo->palette();
  text.setColor(QPalette::Text, QColor(0, 0, 0));
  HelpMemo->setPalette(text);
  HelpMemo->setPlainText(QString::fromLatin1(HelpText("\n")));
  HelpMemo->setFocusPolicy(Qt::StrongFocus);
  HelpMemo->setTabChangesFocus(true);
  setFocusProxy(HelpMemo);
  HelpMemo->setFocus();
  CloseOnAltF4(this);
}

// QDialog would close on Esc; accepting the key here keeps the window open.
void THelpDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace quillgate
