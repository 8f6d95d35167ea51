#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/errors.h"

namespace quillgate {
namespace {

bool TakeLock(int fd, FileLock lock) {
  if (lock == FileLock::kNone) return true;
  int operation = (lock == FileLock::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

FileStream FileStream::OpenForReading(const std::string& path, FileLock lock,
                                      PathAttributes* attributes) {
  // Without O_NONBLOCK the open of a pipe waits for a writer, which may
  // never come; it is cleared again below for anything that is not a
  // regular file, so that reading a pipe waits as it should.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EFOpenError::ForPath(path, errno);
  // A folder opens for reading on Linux, and would only fail at the first
  // read with a message that hides why.
  std::optional<PathAttributes> opened;
  int failure = 0;
  if (!TakeLock(fd, lock) || !(opened = ReadDescriptorAttributes(fd))) {
    failure = errno;  // EWOULDBLOCK: another process holds the lock
  } else if (opened->is_folder) {
    failure = EISDIR;
  } else if (!opened->is_regular_file && fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    close(fd);
    throw EFOpenError::ForPath(path, failure);
  }
  if (attributes != nullptr) *attributes = *opened;
  return FileStream(fd, true);
}

FileStream FileStream::OpenPipeForReading(const std::string& path, PathAttributes* attributes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError::ForPath(path, errno);
  std::optional<PathAttributes> opened = ReadDescriptorAttributes(fd);
  const int failure = !opened ? errno : opened->is_folder ? EISDIR : 0;
  if (failure != 0) {
    close(fd);
    throw EFOpenError::ForPath(path, failure);
  }
  if (attributes != nullptr) *attributes = *opened;
  return FileStream(fd, true);
}

FileStream FileStream::Create(const std::string& path, FileLock lock) {
  // Lock before truncating, so that a file another process holds is never cut.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw EFCreateError::ForPath(path, errno);
  // A new file is empty already; truncating it anyway would make ext4 write
  // it out at close (its guard for files rewritten in place), a costly wait
  // per file in a batch.
  struct stat info;
  if (!TakeLock(fd, lock) || fstat(fd, &info) != 0 || (info.st_size != 0 && ftruncate(fd, 0) != 0)) {
    const int failure = errno;
    close(fd);
    throw EFCreateError::ForPath(path, failure);
  }
  return FileStream(fd, true);
}

FileStream FileStream::CreateNew(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw EFCreateError::ForPath(path, errno);
  return FileStream(fd, true);
}

FileStream FileStream::CreateTemporary(const std::string& prefix, std::string* path) {
  std::string name = prefix + "XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EFCreateError::ForPath(name, errno);
  if (!TakeLock(fd, FileLock::kExclusive)) {
    const int failure = errno;
    unlink(name.c_str());
    close(fd);
    throw EFCreateError::ForPath(name, failure);
  }
  *path = std::move(name);
  return FileStream(fd, true);
}

bool FileStream::Sync() {
  while (fdatasync(fd_) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool FileStream::TakeOwnerAndMode(UserId owner, GroupId group, FileMode mode,
                                  const PathAttributes* current) {
  struct stat info;
  if (current != nullptr) {
    info.st_uid = current->owner;
    info.st_gid = current->group;
  } else if (fstat(fd_, &info) != 0) {
    return false;
  }
  if (info.st_uid != owner || info.st_gid != group) {
    // Root may give the file away; others may at least choose a group they
    // belong to.
    if (fchown(fd_, owner, group) != 0) (void)fchown(fd_, static_cast<uid_t>(-1), group);
    if (fstat(fd_, &info) != 0) return false;
  }
  // Bits meant for another owner or group must not pass to ours.
  if (info.st_uid != owner) mode &= ~static_cast<mode_t>(S_ISUID);
  if (info.st_gid != group) mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
  return fchmod(fd_, mode & 07777) == 0;
}

FileStream FileStream::Borrow(int fd) { return FileStream(fd, false); }

bool FileStream::Relock(FileLock lock) {
  if (lock == FileLock::kNone) return flock(fd_, LOCK_UN) == 0;
  return TakeLock(fd_, lock);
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
  if (fd_ >= 0 && owned_) close(fd_);
  fd_ = -1;
}

std::size_t FileStream::Read(void* buffer, std::size_t count) {
  for (;;) {
    ssize_t n = read(fd_, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw EReadError(kStreamReadError, errno);
  }
}

std::size_t FileStream::Write(const void* buffer, std::size_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd_, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0) {
      // A full disk, a size limit, a closed pipe: the caller would raise
      // the same error for the short count, but only here is the reason known.
      throw EWriteError(kStreamWriteError, errno);
    } else {
      break;
    }
  }
  return done;
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::kBegin ? SEEK_SET : origin == SeekOrigin::kCurrent ? SEEK_CUR : SEEK_END;
  off_t result = lseek(fd_, offset, whence);
  if (result < 0) throw EStreamError("Stream seek error");
  return result;
}

}  // namespace quillgate
