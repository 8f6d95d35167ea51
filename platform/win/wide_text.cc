/*
 * Converts paths, messages and error codes between the program's forms and those of the Windows
 * API. ToSystemPath builds on ToWide, and SystemMessage passes its wide text through ToUtf8. Both
 * conversions ask the API twice, first for the size and then for the content, and keep no state
 * between calls. A path that cannot be made whole comes back in its plain wide form rather than as
 * an error.
 */
#include "platform/win/wide_text.h"

#include <cerrno>

namespace quillgate::win {

std::wstring ToWide(std::string_view utf8) {
  // MultiByteToWideChar takes a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string ToUtf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring ToSystemPath(std::string_view utf8) {
  std::wstring wide = ToWide(utf8);
  // Folders are held to 12 characters fewer than files, for an 8.3 name.
  constexpr std::size_t kShortEnough = MAX_PATH - 12;
  if (wide.size() < kShortEnough || wide.starts_with(L"\\\\?\\")) return wide;
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  // The first call counts the terminating zero, this one leaves it out: 301 and then 300 for a
  // 300-character path. A result of `size` or more means the path grew in between.
  const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return wide;
  full.resize(n);
  if (full.starts_with(L"\\\\.\\")) return full;  // a device's name
  // \\server\share becomes \\?\UNC\server\share; substr(2) drops the two backslashes that the
  // prefix replaces.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Copied before LocalFree releases the buffer that FormatMessageW allocated.
  std::wstring message = n > 0 ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) return "system error " + std::to_string(error);
  return ToUtf8(message);
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    default:
      return EIO;
  }
}

}  // namespace quillgate::win
