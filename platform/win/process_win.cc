#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <csignal>
#include <cstdlib>

#include "platform/win/command_line.h"
#include "platform/win/wide_text.h"

namespace quillgate {
namespace {

void (*g_note_interrupt)(int) = nullptr;

BOOL WINAPI NoteConsoleInterrupt(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && g_note_interrupt != nullptr) {
    g_note_interrupt(SIGINT);
    return TRUE;
  }
  return FALSE;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The code page a cmd script reads our redirected output in: the console's
// output code page (chcp) when the process has a console, as it has in a
// "for /f" loop or "> file" in cmd; else the system's ANSI code page;
// UTF-8 when asked for.
bool g_output_in_utf8 = false;
// The script's code page, once a name or message written in it lost a
// character to "?".
unsigned g_code_page_that_lost = 0;

UINT ScriptCodePage() {
  if (g_output_in_utf8) return CP_UTF8;
  const UINT console = GetConsoleOutputCP();
  return console != 0 ? console : GetACP();
}

// UTF-8 text as a Windows tool expects it in a file or a pipe: in the
// script's code page, each line ended by CR LF. A character that the code
// page lacks becomes "?" rather than a look-alike, which could name
// another file.
std::string ForScripts(std::string_view utf8) {
  std::wstring wide;
  wide.reserve(utf8.size() + 8);
  for (wchar_t c : win::ToWide(utf8)) {
    if (c == L'\n' && (wide.empty() || wide.back() != L'\r')) wide += L'\r';
    wide += c;
  }
  if (wide.empty()) return std::string();
  const UINT code_page = ScriptCodePage();
  if (code_page == CP_UTF8) return win::ToUtf8(wide);
  const int size = static_cast<int>(wide.size());
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n == 0) {
    flags = 0;  // code pages that take no flags
    n = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  }
  if (n == 0) return win::ToUtf8(wide);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  // Code pages that take no flags take no question about "?" either.
  BOOL lost = FALSE;
  WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(), n, nullptr,
                      flags != 0 ? &lost : nullptr);
  if (lost) g_code_page_that_lost = code_page;
  return bytes;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> args;
  for (const std::wstring& arg : win::SplitCommandLine(GetCommandLineW())) {
    for (const std::wstring& name : win::ExpandWildcards(arg)) args.push_back(win::ToUtf8(name));
  }
  return args;
}

void PrepareProcess() {
  _setmode(kStandardOutput, _O_BINARY);
  _setmode(kStandardError, _O_BINARY);
  // The progress line rewrites itself with the terminal's escapes.
  HANDLE error = HandleOf(kStandardError);
  DWORD mode;
  if (IsConsole(error) && GetConsoleMode(error, &mode)) {
    SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

bool IsTerminal(int fd) { return IsConsole(HandleOf(fd)); }

std::size_t TerminalWidth(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(HandleOf(fd), &info)) {
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return static_cast<std::size_t>(width);
  }
  return 80;
}

bool WriteOutput(std::FILE* stream, std::string_view text) {
  HANDLE handle = HandleOf(_fileno(stream));
  if (!IsConsole(handle)) {
    const std::string bytes = ForScripts(text);
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  }
  std::fflush(stream);
  const std::wstring wide = win::ToWide(text);
  DWORD written = 0;
  return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
         written == wide.size();
}

void WriteOutputInUtf8() { g_output_in_utf8 = true; }

unsigned CodePageThatLostCharacters() { return g_code_page_that_lost; }

void CatchInterruptSignals(void (*note)(int signal)) {
  g_note_interrupt = note;
  SetConsoleCtrlHandler(NoteConsoleInterrupt, TRUE);
}

void EndBySignal(int) {
  std::fflush(nullptr);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void EndByClosedPipe() {
  std::fflush(stderr);
  ExitProcess(1);
}

}  // namespace quillgate
