#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <csignal>
#include <cstdlib>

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

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win::ToUtf8(wide[i]));
  LocalFree(wide);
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
  if (!IsConsole(handle)) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  std::fflush(stream);
  const std::wstring wide = win::ToWide(text);
  DWORD written = 0;
  return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
         written == wide.size();
}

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
