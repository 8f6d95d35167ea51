// Start-up: the title and icon, the main window, the hidden help window,
// then the event loop until the main window closes.
#include "platform/code_page.h"
#include "ui/application.h"
#include "ui/uHelpDlg.h"
#include "ui/uMainForm.h"

int main(int argc, char** argv) {
  // Fixed from the locale before any window exists. The decimal separator
  // is not: every conversion writes numbers with "." and nothing else here
  // renders one.
  quillgate::InitCodePageFromEnvironment();

  quillgate::TApplication app(argc, argv);
  quillgate::SetUpApplication(app, QCoreApplication::applicationFilePath());
  quillgate::MainForm = new quillgate::TMainForm;
  quillgate::HelpDlg = new quillgate::THelpDlg(quillgate::MainForm);
  quillgate::MainForm->show();
  // A window manager activates a new window; without one, nothing else
  // would give the main window the keyboard.
  quillgate::MainForm->activateWindow();
  const int result = app.exec();
  delete quillgate::MainForm;  // and with it the help window
  return result;
}
