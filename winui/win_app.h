// What every window of quillgate.exe shares: the title and the error box,
// message boxes, modal showing, fonts and the scaling of the 96-dpi layout
// to the screen's dots per inch.
#pragma once

#include "platform/win/wide_text.h"  // windows.h, without its DeleteFile macro

#include <commctrl.h>

#include <string>

#include "app/layout.h"

namespace quillgate::winui {

using win::ToUtf8;
using win::ToWide;

// The title from the executable's name (GetModuleFileNameW), the code page
// and lead bytes of the system, and the common controls. Call once first.
void SetUpApplication(HINSTANCE instance);
HINSTANCE Instance();

// `pixels` of a 96-dpi screen on a screen of `dpi`.
inline int Scale(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }
// The dots per inch of the screen that `window` is on (nullptr: the main
// screen's).
int DpiOf(HWND window);

// The font of `setting` at `dpi`, its family or the first substitute that
// the system has. The caller deletes it.
//   "MS Sans Serif" -> "Microsoft Sans Serif", "Tahoma", "Liberation Sans"
HFONT MakeFont(const FontSetting& setting, int dpi);

// Creates the control of `layout` (its kind's window class and styles, its
// caption, WS_TABSTOP when it has a tab order) as a child of `parent` with
// the id `id`, placed at `dpi`. `style` is added to the kind's styles.
HWND MakeControl(HWND parent, const ControlLayout& layout, int id, int dpi, DWORD style = 0,
                 DWORD ex_style = 0);
void PlaceControl(HWND control, const ControlLayout& layout, int dpi);

// Sizes `window` (a fixed frame of `style`) to the layout's client area at
// `dpi` and puts its outer corner where the layout says, or centres it on
// the screen.
void PlaceWindow(HWND window, const WindowLayout& layout, int dpi);
void CentreOnScreen(HWND window);

// The fixed frame of every window: caption, system menu, Minimise.
inline constexpr DWORD kFixedFrame = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// A modal message box centred on the screen (UTF-8 texts); its answer.
// With `escape_answers_no` Esc answers IDNO in a box that has no Cancel.
int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
            bool escape_answers_no = false);

// The error box: ErrorBoxText of `message`, the caption ApplicationTitle,
// the stop icon, OK.
void ReportError(const std::string& message);
// ReportError of the exception being handled; only inside a catch block.
void ReportCurrentException() noexcept;

// Runs `handler`, showing whatever escapes it in the error box: no
// exception may leave a window procedure.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
  try {
    handler();
  } catch (...) {
    ReportCurrentException();
  }
}

// Shows `window` modally over `owner` (disabled meanwhile) and runs the
// messages until `done` turns true or the application quits. `before`, when
// given, sees each message first and may take it (true). The window is
// hidden, not destroyed, at the end.
using MessageFilter = bool (*)(void* context, MSG& message);
void RunModal(HWND window, HWND owner, const bool& done, MessageFilter before = nullptr,
              void* context = nullptr);

// The window that boxes are owned by: the active window of this thread.
HWND BoxOwner();

}  // namespace quillgate::winui
