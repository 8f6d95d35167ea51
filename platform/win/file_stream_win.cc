// Byte streams over files on Windows. Each stream keeps a C runtime
// descriptor over the system's handle, so that the batch and the command
// line hold files the same way on both systems.
//
// Every file is opened sharing reading and deleting only: no other program
// can write a form while it is converted, other runs can still open it to
// test its lock, and a batch can move aside a form and move in its text
// while it holds both open. A file that another run holds open for writing
// (and locked) is opened sharing everything, only to wait for its lock.
// Locks are LockFileEx locks on the whole file.
#include "platform/file_stream.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

#include "platform/errors.h"
#include "platform/win/wide_text.h"

namespace quillgate {
namespace {

constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The system's words for the last failure.
std::string Reason() { return win::SystemMessage(GetLastError()); }

// Closes `handle` and gives the reason of the failure before it.
std::string CloseAfterFailure(HANDLE handle) {
  std::string reason = Reason();
  CloseHandle(handle);
  return reason;
}

void Unlock(HANDLE handle) {
  OVERLAPPED at{};
  UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &at);
}

bool TakeLock(HANDLE handle, FileLock lock) {
  if (lock == FileLock::kNone) return true;
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (lock == FileLock::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

// A file that another run writes (its text, made or put in place) is open
// for writing there, which our share mode refuses; but that run holds it
// locked all the while. Such a file is opened sharing everything, so that
// its lock can be waited for as on Linux; a file open for writing without
// a lock is another program's, and stays refused. Gives the handle, or
// INVALID_HANDLE_VALUE.
HANDLE OpenLockedByAnother(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if (TakeLock(handle, FileLock::kShared)) {
    Unlock(handle);
  } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
    return handle;
  }
  CloseHandle(handle);
  return INVALID_HANDLE_VALUE;
}

// A descriptor owning `handle`, or -1 (the handle closed) when none can be
// had.
int DescriptorOf(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

// Six characters for a name no other process knows of yet.
std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kLetters[pick(generator)];
  return suffix;
}

}  // namespace

FileStream FileStream::OpenForReading(const std::string& path, FileLock lock,
                                      PathAttributes* attributes) {
  const std::wstring wide = win::ToSystemPath(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Another run closes its text (lock and all) between our two opens, or
  // has made its hidden text and not locked it yet: a few tries, a few
  // milliseconds apart, tell such moments from another program's writer.
  for (int attempt = 0;; ++attempt) {
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS.
    handle = CreateFileW(wide.c_str(), GENERIC_READ, kShareMode, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    handle = OpenLockedByAnother(wide);
    if (handle != INVALID_HANDLE_VALUE) break;
    if (attempt == 3) {
      SetLastError(ERROR_SHARING_VIOLATION);
      break;
    }
    Sleep(1u << attempt);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    throw EFOpenError::ForPath(path, win::ErrnoOf(GetLastError()), Reason());
  }
  if (!TakeLock(handle, lock)) {
    const int code = win::ErrnoOf(GetLastError());
    throw EFOpenError::ForPath(path, code, CloseAfterFailure(handle));
  }
  const int fd = DescriptorOf(handle);
  if (fd < 0) throw EFOpenError::ForPath(path, std::string(std::strerror(errno)));
  FileStream file(fd, true);
  if (attributes != nullptr) {
    std::optional<PathAttributes> opened = ReadDescriptorAttributes(fd);
    if (!opened) throw EFOpenError::ForPath(path, LastErrorText());
    *attributes = *opened;
  }
  return file;
}

FileStream FileStream::OpenPipeForReading(const std::string& path, PathAttributes* attributes) {
  // A pipe's open does not wait for a writer here.
  return OpenForReading(path, FileLock::kNone, attributes);
}

FileStream FileStream::Create(const std::string& path, FileLock lock) {
  // Lock before truncating, so that a file another process holds is never cut.
  HANDLE handle = CreateFileW(win::ToSystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareMode,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw EFCreateError::ForPath(path, Reason());
  LARGE_INTEGER size{};
  if (!TakeLock(handle, lock) || !GetFileSizeEx(handle, &size) ||
      (size.QuadPart != 0 && !SetEndOfFile(handle))) {
    throw EFCreateError::ForPath(path, CloseAfterFailure(handle));
  }
  const int fd = DescriptorOf(handle);
  if (fd < 0) throw EFCreateError::ForPath(path, std::string(std::strerror(errno)));
  return FileStream(fd, true);
}

FileStream FileStream::CreateNew(const std::string& path) {
  HANDLE handle = CreateFileW(win::ToSystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareMode,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw EFCreateError::ForPath(path, Reason());
  const int fd = DescriptorOf(handle);
  if (fd < 0) throw EFCreateError::ForPath(path, std::string(std::strerror(errno)));
  return FileStream(fd, true);
}

FileStream FileStream::CreateTemporary(const std::string& prefix, std::string* path) {
  std::string reason;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + RandomSuffix();
    HANDLE handle = CreateFileW(win::ToSystemPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareMode,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      reason = win::SystemMessage(error);
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      break;
    }
    if (!TakeLock(handle, FileLock::kExclusive)) {
      reason = CloseAfterFailure(handle);
      ::DeleteFileW(win::ToSystemPath(name).c_str());
      break;
    }
    const int fd = DescriptorOf(handle);
    if (fd < 0) {
      reason = std::strerror(errno);
      ::DeleteFileW(win::ToSystemPath(name).c_str());
      break;
    }
    *path = std::move(name);
    return FileStream(fd, true);
  }
  throw EFCreateError::ForPath(prefix + "XXXXXX", reason);
}

bool FileStream::Sync() { return FlushFileBuffers(HandleOf(fd_)) != 0; }

bool FileStream::TakeOwnerAndMode(UserId, GroupId, FileMode mode, const PathAttributes*) {
  // The text takes its folder's inherited permissions, as every new file
  // does; what Windows keeps in the mode is the read-only attribute.
  FILE_BASIC_INFO basic;
  HANDLE handle = HandleOf(fd_);
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  const bool read_only = (mode & 0222) == 0;
  const DWORD wanted = read_only ? (basic.FileAttributes | FILE_ATTRIBUTE_READONLY)
                                 : (basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (wanted == basic.FileAttributes) return true;
  basic.FileAttributes = wanted;
  basic.CreationTime.QuadPart = 0;  // 0: leave the times as they are
  basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

FileStream FileStream::Borrow(int fd) { return FileStream(fd, false); }

bool FileStream::Relock(FileLock lock) {
  HANDLE handle = HandleOf(fd_);
  Unlock(handle);
  if (TakeLock(handle, lock)) return true;
  errno = win::ErrnoOf(GetLastError());
  return false;
}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    owned_ = other.owned_;
  }
  return *this;
}

FileStream::~FileStream() { Close(); }

void FileStream::Close() {
  if (fd_ >= 0 && owned_) _close(fd_);
  fd_ = -1;
}

std::size_t FileStream::Read(void* buffer, std::size_t count) {
  DWORD n = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
  if (!ReadFile(HandleOf(fd_), buffer, ask, &n, nullptr)) {
    // The writer of a pipe has gone: that is its end, as on Linux.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    throw EReadError(kStreamReadError, Reason());
  }
  return n;
}

std::size_t FileStream::Write(const void* buffer, std::size_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    if (!WriteFile(HandleOf(fd_), bytes + done, ask, &n, nullptr)) {
      // A full disk, a quota, a reader that has gone: only here is the
      // reason known. A closed pipe is told as Linux tells it.
      const DWORD error = GetLastError();
      if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) {
        throw EWriteError(kStreamWriteError, EPIPE);
      }
      throw EWriteError(kStreamWriteError, win::SystemMessage(error));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const DWORD method = origin == SeekOrigin::kBegin     ? FILE_BEGIN
                       : origin == SeekOrigin::kCurrent ? FILE_CURRENT
                                                        : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!SetFilePointerEx(HandleOf(fd_), distance, &result, method)) {
    throw EStreamError("Stream seek error");
  }
  return result.QuadPart;
}

}  // namespace quillgate
