// File services on Windows: the same contracts as on Linux, through the
// system's wide-character calls. Paths are UTF-8 inside the program; "/"
// and "\" both separate folders.
#include "platform/file_services.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/win/wide_text.h"

namespace quillgate {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::int64_t Nanoseconds(const FILETIME& time) {
  // FILETIME counts 100 ns since 1601; the count is enough to compare.
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks) * 100;
}

std::optional<PathAttributes> FromHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  PathAttributes attributes;
  attributes.is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  attributes.is_regular_file =
      !attributes.is_folder && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      GetFileType(handle) == FILE_TYPE_DISK;
  attributes.is_pipe = GetFileType(handle) == FILE_TYPE_PIPE;
  attributes.device = info.dwVolumeSerialNumber;
  attributes.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  attributes.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  attributes.mode = attributes.is_folder ? 0777
                    : (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444
                                                                            : 0666;
  attributes.modified_ns = Nanoseconds(info.ftLastWriteTime);
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    attributes.changed_ns = basic.ChangeTime.QuadPart * 100;
  } else {
    attributes.changed_ns = attributes.modified_ns;
  }
  return attributes;
}

// A handle to read the attributes of `path` by, whatever other programs
// hold open; `own` opens a link itself rather than what it leads to.
HANDLE OpenForAttributes(const std::string& path, bool own) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (own ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(win::ToSystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

std::optional<PathAttributes> ReadAttributes(const std::string& path, bool own) {
  HANDLE handle = OpenForAttributes(path, own);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<PathAttributes> attributes = FromHandle(handle);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return attributes;
}

// Whether the reparse point at `path` is a link (a symbolic link or a
// junction) rather than a file the system stores in another way.
bool IsLinkAt(const std::string& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(win::ToSystemPath(path).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// Errors of a move that mean the target name is taken; errno says so too,
// as on Linux, for the callers that tell it apart.
bool NameTaken(DWORD error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool Move(const std::string& from, const std::string& to, DWORD flags) {
  if (MoveFileExW(win::ToSystemPath(from).c_str(), win::ToSystemPath(to).c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD error = GetLastError();
  errno = NameTaken(error) ? EEXIST : EIO;
  SetLastError(error);
  return false;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

std::optional<PathAttributes> ReadPathAttributes(const std::string& path, std::string* failure) {
  std::optional<PathAttributes> own = ReadAttributes(path, true);
  if (own && IsLinkAt(path)) {
    std::optional<PathAttributes> target = ReadAttributes(path, false);
    if (target) target->is_link = true;
    own = target;
  }
  if (!own) {
    const DWORD error = GetLastError();
    if (failure != nullptr) *failure = win::SystemMessage(error);
    errno = win::ErrnoOf(error);
    SetLastError(error);
  }
  return own;
}

bool NameInUse(const std::string& path) {
  // The attributes of the name itself: a link is not followed.
  return GetFileAttributesW(win::ToSystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FileNameKey(std::string_view name) {
  // The invariant locale's capitals: no user's language changes how the
  // file system matches names.
  std::wstring wide = win::ToWide(name);
  if (wide.empty()) return {};
  const int size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                 static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
  if (size <= 0) return std::string(name);
  std::wstring upper(static_cast<std::size_t>(size), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                upper.data(), size, nullptr, nullptr, 0);
  return win::ToUtf8(upper);
}

std::optional<PathAttributes> ReadDescriptorAttributes(int fd) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return FromHandle(handle);
}

bool MoveFileByLink(const std::string& from, const std::string& to) {
  if (!CreateHardLinkW(win::ToSystemPath(to).c_str(), win::ToSystemPath(from).c_str(), nullptr)) {
    errno = NameTaken(GetLastError()) ? EEXIST : EIO;
    return false;
  }
  if (!::DeleteFileW(win::ToSystemPath(from).c_str())) {
    // Both names lead to the file now; take the new one away again so that
    // the failed move leaves things as they were.
    const DWORD error = GetLastError();
    ::DeleteFileW(win::ToSystemPath(to).c_str());
    SetLastError(error);
    errno = EIO;
    return false;
  }
  return true;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing name.
  return Move(from, to, 0);
}

bool MoveFileOver(const std::string& from, const std::string& to, DeviceId to_device,
                  InodeId to_inode) {
  std::optional<PathAttributes> target = ReadAttributes(to, true);
  if (!target || target->device != to_device || target->inode != to_inode) return false;
  return Move(from, to, MOVEFILE_REPLACE_EXISTING);
}

bool RemoveEmptyFolder(const std::string& path) {
  return RemoveDirectoryW(win::ToSystemPath(path).c_str()) != 0;
}

bool DeleteFile(const std::string& path) {
  const std::wstring wide = win::ToSystemPath(path);
  if (::DeleteFileW(wide.c_str())) return true;
  // A read-only file is deleted as Linux deletes it: its folder decides.
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttributesW(wide.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    if (::DeleteFileW(wide.c_str())) return true;
    const DWORD again = GetLastError();
    SetFileAttributesW(wide.c_str(), attributes);
    SetLastError(again);
    return false;
  }
  SetLastError(error);
  return false;
}

std::vector<FolderEntry> ListFolder(const std::string& path, std::string* failure) {
  std::vector<FolderEntry> entries;
  // "Q:*" lists the current folder on Q:, "Q:\\*" its root.
  std::string pattern = path;
  if (!pattern.empty() && !IsSeparator(pattern.back()) && !(pattern.size() == 2 && pattern[1] == ':')) {
    pattern += '\\';
  }
  pattern += '*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(win::ToSystemPath(pattern).c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty drive's root has no "." to find.
    if (GetLastError() != ERROR_FILE_NOT_FOUND && failure != nullptr) *failure = LastErrorText();
    return entries;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    EntryKind kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::kUnknown
                     : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::kFolder
                                                                                 : EntryKind::kFile;
    entries.push_back({win::ToUtf8(name), kind});
  } while (FindNextFileW(find, &data));
  // The end, or a listing cut short: what was read is not all there is.
  if (GetLastError() != ERROR_NO_MORE_FILES && failure != nullptr) *failure = LastErrorText();
  FindClose(find);
  return entries;
}

bool CreateFolderChain(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  auto is_folder = [](const std::string& p) {
    std::optional<PathAttributes> attributes = ReadPathAttributes(p);
    return attributes && attributes->is_folder;
  };
  if (path.empty() || is_folder(path)) return true;
  const std::string parent = FolderOf(path);
  if (parent != path && parent != "." && !CreateFolderChain(parent)) return false;
  return CreateDirectoryW(win::ToSystemPath(path).c_str(), nullptr) != 0 || is_folder(path);
}

std::string CurrentWorkingFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::string();
  std::wstring buffer(size, L'\0');
  const DWORD n = GetCurrentDirectoryW(size, buffer.data());
  if (n == 0 || n >= size) return std::string();
  buffer.resize(n);
  return win::ToUtf8(buffer);
}

// Every open FileStream holds a C runtime descriptor over its handle, and
// the runtime's table of those is fixed: 2048 in msvcrt, 8192 in the
// universal runtime, whatever the system's millions of handles allow. The
// runtime takes a stdio maximum up to the size of that table and no
// further, which tells it (and raises the stdio maximum as far as it goes).
std::size_t RaiseOpenFileLimit() {
  static const std::size_t limit = [] {
    for (int size : {8192, 2048}) {
      if (_setmaxstdio(size) == size) return static_cast<std::size_t>(size);
    }
    return static_cast<std::size_t>(_getmaxstdio());
  }();
  return limit;
}

std::vector<std::string> SyncFolderEntries(const std::vector<std::string>& folders) {
  // Every move is made with MOVEFILE_WRITE_THROUGH (Move above): the names
  // are on disk once it returns. A folder's handle is no file, volume or
  // pipe, which is all that FlushFileBuffers is documented for.
  return std::vector<std::string>(folders.size());
}

std::vector<std::string> SyncFiles(const std::vector<int>& fds, bool) {
  std::vector<DWORD> errors(fds.size(), 0);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < fds.size(); i = next++) {
      // A descriptor without a handle is told as such: the handle it would
      // give is the process's own, whose failure says nothing of the file.
      const HANDLE handle = HandleOf(fds[i]);
      if (handle == INVALID_HANDLE_VALUE) {
        errors[i] = ERROR_INVALID_HANDLE;
      } else if (!FlushFileBuffers(handle)) {
        errors[i] = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    const std::size_t helpers = std::min<std::size_t>(fds.size(), 16);
    for (std::size_t i = 1; i < helpers; ++i) threads.emplace_back(work);
    work();
  }
  std::vector<std::string> failures(fds.size());
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (errors[i] != 0) failures[i] = win::SystemMessage(errors[i]);
  }
  return failures;
}

// No flush of a whole volume is open to a program without administrator
// rights: each file is flushed by itself.
std::vector<std::string> SyncFileContents(const std::vector<int>& fds, std::vector<bool>* whole_system) {
  if (whole_system != nullptr) whole_system->assign(fds.size(), false);
  return SyncFiles(fds, true);
}

namespace {

// The length of the server and share names, and the separator after them,
// at the start of `rest`: "srv\share\x" -> 10.
std::size_t ShareLength(std::string_view rest) {
  std::size_t at = 0;
  for (int part = 0; part < 2; ++part) {
    while (at < rest.size() && !IsSeparator(rest[at])) ++at;
    if (at < rest.size()) ++at;
  }
  return at;
}

// The length of the root of `path`, which no folder part goes above:
// "C:\", "C:" (the current folder on C:), "\", "\\srv\share\",
// "\\?\C:\" and "\\?\UNC\srv\share\"; 0 for a relative path.
std::size_t RootLength(std::string_view path) {
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
      (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
    const std::string_view rest = path.substr(4);
    if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') && (rest[1] == 'N' || rest[1] == 'n') &&
        (rest[2] == 'C' || rest[2] == 'c') && IsSeparator(rest[3])) {
      return 8 + ShareLength(rest.substr(4));
    }
    return 4 + RootLength(rest);
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return 2 + ShareLength(path.substr(2));
  }
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t root = RootLength(path);
  std::size_t end = path.size();
  while (end > root && !IsSeparator(path[end - 1])) --end;
  if (end <= root) return root == 0 ? "." : path.substr(0, root);
  return path.substr(0, end - 1);
}

std::string_view NameOf(std::string_view path) {
  const std::size_t root = std::min(RootLength(path), path.size());
  std::size_t end = path.size();
  while (end > root && !IsSeparator(path[end - 1])) --end;
  return path.substr(end);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (IsSeparator(folder.back()) || (folder.size() == 2 && folder[1] == ':')) {
    return folder + std::string(name);
  }
  char separator = '\\';
  if (!(folder.size() >= 4 && folder.compare(0, 4, "\\\\?\\") == 0)) {
    const std::size_t last = folder.find_last_of("/\\");
    if (last != std::string::npos) separator = folder[last];
  }
  return folder + separator + std::string(name);
}

std::string WithFileNameAsStored(const std::string& path) {
  const std::string_view name = NameOf(path);
  // A pattern would find other files; "." and ".." are no file's names.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("*?") != std::string_view::npos) {
    return path;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(win::ToSystemPath(path).c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return path;
  FindClose(find);
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return path;
  const std::string stored = win::ToUtf8(data.cFileName);
  // Only another case of the same name: a short 8.3 alias typed stays as typed.
  if (win::ToWide(stored).size() != win::ToWide(name).size() ||
      CompareStringOrdinal(data.cFileName, -1, win::ToWide(name).c_str(), -1, TRUE) != CSTR_EQUAL) {
    return path;
  }
  return path.substr(0, path.size() - name.size()) + stored;
}

std::string LastErrorText() { return win::SystemMessage(GetLastError()); }

}  // namespace quillgate
