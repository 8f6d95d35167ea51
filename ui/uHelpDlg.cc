#include "ui/uHelpDlg.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "ui/application.h"

namespace quillgate {

THelpDlg* HelpDlg = nullptr;

// Lines 3 and 13 begin with two blanks; lines 3 to 8 and 13 to 17 end with
// one.
const char* const kHelpLines[18] = {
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

QString HelpText() {
  QStringList lines;
  for (const char* line : kHelpLines) lines.append(QString::fromLatin1(line));
  return lines.join(QLatin1Char('\n'));
}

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
  HelpMemo->setPlainText(HelpText());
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
