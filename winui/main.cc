// quillgate.exe [FOLDER]: the window on the Windows API, showing the tree
// of FOLDER when one is given (the Explorer's "Open with Quillgate").
#include "winui/win_app.h"

#include <shellapi.h>

#include <string>

#include "winui/main_form.h"

namespace {

// The folder named by the first argument, as a full path without a
// trailing separator (but for a drive's root); empty when there is none.
std::wstring FolderArgument() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  std::wstring given = count > 1 ? arguments[1] : L"";
  LocalFree(arguments);
  // "C:\Forms\" reaches a program as C:\Forms" : no name holds a quote.
  if (!given.empty() && given.back() == L'"') given.back() = L'\\';
  if (given.empty()) return {};
  std::wstring full(32768, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return given;
  full.resize(length);
  if (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace quillgate::winui;
  try {
    SetUpApplication(instance);
    TMainForm form;
    return form.Run(FolderArgument());
  } catch (...) {
    ReportCurrentException();
    return 1;
  }
}
