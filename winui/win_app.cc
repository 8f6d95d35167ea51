/*
 * Turns layout and font settings into Win32 windows, controls and fonts, and shows message boxes
 * and modal windows on the calling thread. SetUpApplication has to run first: it stores the
 * instance handle that MakeControl passes on, sets the title that error boxes carry, and registers
 * the control classes. Sizes come in as layout units and pass through Scale with a DPI, which
 * DpiOf can supply. Message boxes share two globals with a short-lived hook, which centres the box
 * and can change what Esc answers.
 */
#include "winui/win_app.h"

#include <commctrl.h>

#include <cwchar>
#include <span>
#include <string_view>

#include "app/application.h"
#include "platform/code_page.h"

namespace quillgate::winui {
namespace {

HINSTANCE g_instance = nullptr;

// The system's letter case of UTF-8 text, for every script.
std::string ChangeCase(std::string_view text, DWORD flag) {
  std::wstring wide = ToWide(text);
  if (wide.empty()) return {};
  // Mapping can lengthen text, so the buffer has spare room: 5 UTF-16 units get 18. If it were
  // still too small, the call would return 0 and the text would come back unchanged.
  std::wstring out(wide.size() * 2 + 8, L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flag, wide.c_str(),
                              static_cast<int>(wide.size()), out.data(),
                              static_cast<int>(out.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::string(text);
  out.resize(static_cast<std::size_t>(n));
  return ToUtf8(out);
}

// Being called at all proves that the family exists, so the first call sets the caller's flag and
// returns 0 to end the enumeration.
int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool HasFont(const wchar_t* family) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  // At most 31 characters are copied, and the zeroed structure supplies the terminator. A longer
  // name is cut and looked up in its cut form.
  wcsncpy(wanted.lfFaceName, family, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, FontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

struct Substitute {
  const wchar_t* family;
  int height_change;  // a narrower stand-in for Vrinda is set smaller
};

const wchar_t* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel: return WC_STATICW;
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox: return WC_BUTTONW;
    case ControlKind::kTreeView: return WC_TREEVIEWW;
    case ControlKind::kMemo:
    case ControlKind::kEdit: return WC_EDITW;
    case ControlKind::kListBox: return WC_LISTBOXW;
    case ControlKind::kComboBox: return WC_COMBOBOXW;
  }
  return WC_STATICW;
}

DWORD StyleOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel: return SS_LEFT;
    case ControlKind::kPushButton: return BS_PUSHBUTTON;
    case ControlKind::kCheckBox: return BS_AUTOCHECKBOX;
    case ControlKind::kTreeView: return 0;
    case ControlKind::kMemo: return ES_MULTILINE;
    case ControlKind::kEdit: return ES_AUTOHSCROLL;
    case ControlKind::kListBox: return LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
    case ControlKind::kComboBox: return CBS_DROPDOWNLIST | WS_VSCROLL;
  }
  return 0;
}

// The message box being shown: centred on the screen, Esc mapped to No.
HHOOK g_box_hook = nullptr;
bool g_box_escape_answers_no = false;

LRESULT CALLBACK EscapeAnswersNo(HWND box, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                 DWORD_PTR) {
  // The dialog keyboard handling reports Esc as the command IDCANCEL, even when the box has no
  // Cancel button. Ending the dialog here makes MessageBoxW return IDNO.
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    EndDialog(box, IDNO);
    return 0;
  }
  // The subclass must come off before the window is gone; the message still goes on to the default
  // handling below.
  if (message == WM_NCDESTROY) RemoveWindowSubclass(box, EscapeAnswersNo, 1);
  return DefSubclassProc(box, message, wparam, lparam);
}

// Runs for the hook that ShowBox sets. The first window activated on the thread is taken to be the
// message box, which by then exists with its final size but has not yet been used.
LRESULT CALLBACK BoxHook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    const HWND box = reinterpret_cast<HWND>(wparam);
    CentreOnScreen(box);
    if (g_box_escape_answers_no) SetWindowSubclass(box, EscapeAnswersNo, 1, 0);
    const HHOOK hook = g_box_hook;
    // The hook serves one activation only, so windows activated later are not moved. Clearing the
    // global tells ShowBox that there is nothing left to unhook.
    g_box_hook = nullptr;
    UnhookWindowsHookEx(hook);
    return 0;
  }
  return CallNextHookEx(g_box_hook, code, wparam, lparam);
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

}  // namespace

void SetUpApplication(HINSTANCE instance) {
  g_instance = instance;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the path was cut, so the buffer doubles, say from
    // 260 to 520, and the call is repeated. A failure returns 0, which ends the loop with an empty
    // path.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const LetterCase letter_case{[](std::string_view text) { return ChangeCase(text, LCMAP_UPPERCASE); },
                               [](std::string_view text) { return ChangeCase(text, LCMAP_LOWERCASE); }};
  SetApplicationTitle(ApplicationTitleFromPath(ToUtf8(path), letter_case));
  // The system's ANSI code page and its lead bytes (GetACP, GetCPInfo).
  InitCodePageFromEnvironment();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

HINSTANCE Instance() { return g_instance; }

int DpiOf(HWND window) {
  // The function is looked up at run time, once, because older Windows versions lack it; linking
  // to it directly would keep the program from starting there. Without it, or without a window,
  // the screen's DPI is used.
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (window != nullptr && get_dpi_for_window != nullptr) {
    const UINT dpi = get_dpi_for_window(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// Uses the wanted family if installed, otherwise the first installed substitute in table order.
// With Vrinda missing and Tahoma the first one found, a height of 16 becomes 14 before scaling. If
// nothing matches, the wanted name stays and GDI picks a font. The caller owns the returned
// handle.
HFONT MakeFont(const FontSetting& setting, int dpi) {
  static const Substitute kSansSubstitutes[] = {
      {L"Microsoft Sans Serif", 0}, {L"Tahoma", 0}, {L"Liberation Sans", 0}, {L"Arial", 0}};
  static const Substitute kArialSubstitutes[] = {{L"Liberation Sans", 0}};
  static const Substitute kVrindaSubstitutes[] = {
      {L"Arial Narrow", -2}, {L"Liberation Sans Narrow", -2}, {L"Tahoma", -2}};
  const std::wstring family = ToWide(setting.family);
  std::wstring chosen = family;
  int height = setting.pixel_height;
  if (!HasFont(family.c_str())) {
    std::span<const Substitute> substitutes;
    if (family == L"MS Sans Serif") substitutes = kSansSubstitutes;
    if (family == L"Arial") substitutes = kArialSubstitutes;
    if (family == L"Vrinda") substitutes = kVrindaSubstitutes;
    for (const Substitute& substitute : substitutes) {
      if (HasFont(substitute.family)) {
        chosen = substitute.family;
        height += substitute.height_change;
        break;
      }
    }
  }
  // A negative height is the character height, without the leading.
  return CreateFontW(-Scale(height, dpi), 0, 0, 0, setting.bold ? FW_BOLD : FW_NORMAL,
                     setting.italic ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, chosen.c_str());
}

HWND MakeControl(HWND parent, const ControlLayout& layout, int id, int dpi, DWORD style,
                 DWORD ex_style) {
  style |= WS_CHILD | WS_VISIBLE | StyleOf(layout.kind);
  if (layout.tab_order != kNoTabStop) style |= WS_TABSTOP;
  // The control starts with no size because a label can only be measured once its window holds the
  // text; PlaceControl then sets the bounds. The result is null if creation fails.
  const HWND control =
      CreateWindowExW(ex_style, ClassOf(layout.kind), ToWide(layout.caption).c_str(), style, 0, 0,
                      0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g_instance,
                      nullptr);
  if (control != nullptr) PlaceControl(control, layout, dpi);
  return control;
}

void PlaceControl(HWND control, const ControlLayout& layout, int dpi) {
  int width = Scale(layout.width, dpi);
  int height = Scale(layout.height, dpi);
  if (layout.kind == ControlKind::kLabel) {
    // A label sizes itself to its text in its font.
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    HDC dc = GetDC(control);
    // The label is measured in the font it holds now, so it has to be placed again after
    // WM_SETFONT. The old font goes back into the device context before its release.
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT extent{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), length, &extent, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    width = extent.right;
    height = extent.bottom;
  }
  // A combo box's window height includes its dropped list, so a layout height of 21 is passed on
  // as 171 units, scaled.
  if (layout.kind == ControlKind::kComboBox) height = Scale(layout.height + 150, dpi);  // with its list
  SetWindowPos(control, nullptr, Scale(layout.left, dpi), Scale(layout.top, dpi), width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void PlaceWindow(HWND window, const WindowLayout& layout, int dpi) {
  RECT frame{0, 0, Scale(layout.client_width, dpi), Scale(layout.client_height, dpi)};
  // The layout gives the client area, so the frame and caption are added around it. Left and top
  // can turn negative, which is why the size is taken as differences.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, Scale(layout.left, dpi), Scale(layout.top, dpi),
               frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE | (layout.centred ? SWP_NOMOVE : 0));
  // Centring reads the window's actual size, so it must follow the resize above.
  if (layout.centred) CentreOnScreen(window);
}

void CentreOnScreen(HWND window) {
  RECT frame;
  GetWindowRect(window, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // A window 400 wide on a 1920 screen lands at 760; one larger than the screen gets a negative
  // position.
  SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
               SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
            bool escape_answers_no) {
  g_box_escape_answers_no = escape_answers_no;
  g_box_hook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
  const int answer = MessageBoxW(owner, ToWide(text).c_str(), ToWide(caption).c_str(), type);
  // The hook is still set only if no window was activated, for instance when the box could not be
  // created.
  if (g_box_hook != nullptr) {
    UnhookWindowsHookEx(g_box_hook);
    g_box_hook = nullptr;
  }
  return answer;
}

HWND BoxOwner() { return GetActiveWindow(); }

void ReportError(const std::string& message) {
  ShowBox(BoxOwner(), ErrorBoxText(message), ApplicationTitle(), MB_OK | MB_ICONERROR);
}

void ReportCurrentException() noexcept {
  // Showing the box may itself fail (out of memory); then there is nothing
  // left to show it with, and the event is dropped.
  try {
    ReportError(MessageOfCurrentException());
  } catch (...) {
  }
}

// Returns once `done` is true, on quit or on a message error. `done` is a reference read again
// after each message, so a handler ends the loop by setting it; the caller must clear it
// beforehand, or the window is hidden again at once.
void RunModal(HWND window, HWND owner, const bool& done, MessageFilter before, void* context) {
  if (owner != nullptr) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  MSG message;
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // Quit: passed on to the main loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (got < 0) break;
    // The filter sees each message before the dialog keys do, so it can claim Tab, Enter or Esc. A
    // message taken here or by IsDialogMessageW must not be dispatched a second time.
    if (before != nullptr && before(context, message)) continue;
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The owner first, so that it takes the activation back.
  if (owner != nullptr) EnableWindow(owner, TRUE);
  // The window is hidden, not destroyed, so the same handle can be shown again.
  ShowWindow(window, SW_HIDE);
  if (owner != nullptr) SetActiveWindow(owner);
}

}  // namespace quillgate::winui
