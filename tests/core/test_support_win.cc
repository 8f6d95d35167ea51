// The test helpers on Windows: the command line started with CreateProcessW,
// and the lock of "another process" held through a handle of this one
// (Windows locks belong to handles, so another process sees it the same).
#include "core/test_support.h"
#include "platform/win/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

namespace quillgate::testing {
namespace {

namespace fs = std::filesystem;

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                      nullptr);
  return utf8;
}

// A UTF-8 path as the file system takes it (a narrow std::filesystem path
// would be read in the ANSI code page).
fs::path FsPath(const std::string& utf8) { return fs::path(win::ToWide(utf8)); }

// The program's path as the build gives it; a build under Wine gives the
// Linux path, which is the Z: drive there.
std::wstring CliPath() {
  std::string path = QUILLGATE_CLI_PATH;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  return win::ToWide(path);
}

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(win::ToWide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE Start(const TempFolder& folder, const std::vector<std::string>& args, HANDLE out, HANDLE err) {
  // As on Linux, the program runs without the locale of whoever runs the
  // tests (Wine passes on the Linux environment): the tests that want one
  // set it themselves.
  for (const wchar_t* name : {L"LC_ALL", L"LC_CTYPE", L"LANG"}) SetEnvironmentVariableW(name, nullptr);
  std::wstring command = Quoted(CliPath());
  for (const std::string& arg : args) command += L" " + Quoted(win::ToWide(arg));
  HANDLE process = StartProgram(CliPath(), std::move(command), folder.path(), out, err);
  if (process == nullptr) std::abort();
  return process;
}

// What the program writes for cmd, read back as the Linux build writes it:
// from the code page of the console this process shares with it (or the
// ANSI code page) into UTF-8, CR LF into line feeds and "\" into "/".
std::string AsOnLinux(const std::string& bytes) {
  if (bytes.empty()) return bytes;
  const UINT console = GetConsoleOutputCP();
  const UINT code_page = console != 0 ? console : GetACP();
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), n);
  std::string text;
  for (char c : Utf8(wide)) {
    if (c == '\n' && !text.empty() && text.back() == '\r') text.pop_back();
    text += c == '\\' ? '/' : c;
  }
  return text;
}

// Whether `args` ask print for a text rather than for its help or version.
bool PrintsText(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != "print") return false;
  const bool textconv = std::find(args.begin(), args.end(), "--textconv") != args.end();
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--" || (textconv && i + 1 == args.size())) break;
    for (const char* asks : {"--help", "-h", "/?", "--version"}) {
      if (args[i] == asks) return false;
    }
  }
  return true;
}

}  // namespace

TempFolder::TempFolder() {
  std::random_device random;
  for (;;) {
    fs::path candidate = fs::temp_directory_path() / ("quillgate-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
    if (error) std::abort();
  }
}

TempFolder::~TempFolder() {
  std::error_code error;
  // Read-only files would stop remove_all.
  for (const auto& entry : fs::recursive_directory_iterator(path_, error)) {
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
  }
  fs::remove_all(path_, error);
}

std::string TempFolder::Path(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempFolder::Make(const Snapshot& files) const {
  for (const auto& [name, bytes] : files) {
    fs::create_directories(FsPath(Path(name)).parent_path());
    if (bytes == "<folder>") {
      fs::create_directory(FsPath(Path(name)));
    } else {
      std::ofstream(FsPath(Path(name)), std::ios::binary) << bytes;
    }
  }
}

Snapshot TempFolder::Files() const {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(path_))) {
    std::string name = Utf8(fs::relative(entry.path(), FsPath(path_)).generic_wstring());
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).generic_string();
    } else if (entry.is_directory()) {
      files[name] = "<folder>";
    } else {
      files[name] = Read(entry.path());
    }
  }
  return files;
}

std::string TempFolder::Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string NameTakenReason() {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ERROR_ALREADY_EXISTS, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason(text, n);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' ')) {
    reason.pop_back();
  }
  return Utf8(reason);
}

CliRun RunCli(const TempFolder& folder, const std::vector<std::string>& args, int* terminal) {
  // A console cannot be handed to the program from here.
  if (terminal != nullptr) std::abort();
  // Beside the folder, not in it, so that its snapshot shows only what the
  // program left there.
  const std::string out_path = folder.path() + ".out";
  const std::string err_path = out_path + ".err";
  HANDLE out = Inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = Inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  const int status = WaitForExit(Start(folder, args, out, err));
  CloseHandle(out);
  CloseHandle(err);
  CliRun run;
  run.status = status;
  run.raw_out = TempFolder::Read(out_path);
  run.raw_err = TempFolder::Read(err_path);
  run.out = PrintsText(args) ? run.raw_out : AsOnLinux(run.raw_out);
  run.err = AsOnLinux(run.raw_err);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

void* StartCliProcess(const TempFolder& folder, const std::vector<std::string>& args) {
  HANDLE nothing = Inheritable("NUL", GENERIC_WRITE, OPEN_EXISTING);
  HANDLE process = Start(folder, args, nothing, nothing);
  CloseHandle(nothing);
  return process;
}

void* StartProgram(const std::wstring& program, std::wstring command, const std::string& folder,
                   void* out, void* err) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      win::ToWide(folder).c_str(), &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

int WaitForExit(void* process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

LockingProcess::LockingProcess(const std::string& path, int operation) {
  HANDLE handle = CreateFileW(win::ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) std::abort();
  OVERLAPPED at{};
  const DWORD flags = operation == LOCK_EX ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (!LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &at)) std::abort();
  handle_ = handle;
}

LockingProcess::~LockingProcess() { CloseHandle(static_cast<HANDLE>(handle_)); }

}  // namespace quillgate::testing
