// The application object: its title, its looks, the windows built from
// their layout tables, and the one place where an error that escapes an
// event handler is shown.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QMessageBox>
#include <QString>

#include <exception>
#include <string>

#include "app/application.h"
#include "app/layout.h"

namespace quillgate {

// Letter case as Qt maps it, for ApplicationTitleFromPath.
LetterCase QtLetterCase();

// Shows the modal error box: caption ApplicationTitle(), the stop icon, one
// "OK" button, the text of ErrorBoxText. Returns when the box is closed.
void ReportError(const std::exception& error);
void ReportError(const std::string& message);

// Reports the exception being handled; call only inside a catch block.
void ReportCurrentException() noexcept;

// Runs one event handler so that nothing it raises reaches Qt: an error ends
// the handler and is reported, and the application goes on.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
  try {
    handler();
  } catch (...) {
    ReportCurrentException();
  }
}

// Catches whatever an event's delivery lets escape, as the last line behind
// the handlers' own guards, so that no exception unwinds into the event loop.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs `dialog` modally, then hands the activation back to the window that
// was active before it (or to the dialog's owner), as closing a modal window
// does on other platforms; without a window manager, or when two modal
// windows close one after the other, nothing else would, and the keyboard
// would reach no window. Returns the dialog's result.
int ExecModal(QDialog& dialog);

// Moves a top-level `window` so that its outer frame stands in the middle of
// the screen. Before the window manager has framed it, its frame is taken to
// be as thick as that of the windows already shown.
void MoveToScreenCentre(QWidget* window);

// Lets Alt+F4 close `window`, as the platform's windows close. A window
// manager usually takes the key first and closes the window itself; without
// one, nothing else would.
void CloseOnAltF4(QWidget* window);

// Paints `window`'s background in the button face colour, as the platform's
// windows and dialogs are.
void UseButtonFace(QWidget* window);

// A message box that stands in the middle of the screen rather than over
// its owner window.
class TScreenCentredBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool widened_ = false;
};

// Style, palette, fonts and metadata shared by the application and the tests.
// The title is derived from `executable_path`.
void SetUpApplication(QApplication& app, const QString& executable_path);

// The fonts of the windows (kWindowFont, kUrlFont, kHelpFont), with close
// substitutes where the named ones are missing.
QFont WindowFont();
QFont UrlFont();
QFont HelpFont();

// Builds a window from its layout table (app/layout.h).
//   The window: its title, its fixed client size and, unless it is centred,
//   the place of its outer top-left corner.
void ApplyWindowLayout(QWidget* window, const WindowLayout& layout);
//   A control the window made: its object name (the table's name) and its
//   bounds; a label sizes itself to the text and font it has been given.
void PlaceControl(QWidget* control, const ControlLayout& layout);
//   The caption, access letter marked with "&".
QString CaptionOf(const ControlLayout& layout);
//   The Tab key's order over the window's controls, found by their names;
//   a control the window did not make is passed over.
void ApplyTabOrder(QWidget* window, const WindowLayout& layout);
QColor ColourOf(const RgbColour& colour);

}  // namespace quillgate
