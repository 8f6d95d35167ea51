#include "ui/uHelpDlg.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "app/help_text.h"
#include "ui/application.h"

namespace quillgate {

THelpDlg* HelpDlg = nullptr;

THelpDlg::THelpDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HelpDlg"));
  setWindowTitle(QStringLiteral("Help"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(331, 350);
  move(467, 181);
  UseButtonFace(this);

  HelpMemo = new QPlainTextEdit(this);
  HelpMemo->setObjectName(QStringLiteral("HelpMemo"));
  HelpMemo->setGeometry(0, 0, 331, 350);
  HelpMemo->setReadOnly(true);
  // Read-only, yet the caret moves and text can be selected.
  HelpMemo->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  HelpMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  HelpMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  HelpMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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

void THelpDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace quillgate
