// Byte streams over files, through POSIX descriptors (on Windows, C runtime
// descriptors over the system's handles).
#pragma once

#include <string>

#include "platform/byte_stream.h"
#include "platform/file_services.h"

namespace quillgate {

// Lock taken on a file while it is open; Linux has no share modes, so
// cooperating processes keep out of each other's way through flock. On
// Windows it is a LockFileEx lock on the whole file.
enum class FileLock { kNone, kShared, kExclusive };

class FileStream : public ByteStream {
 public:
  // Opens an existing file for reading. Raises EFOpenError "Cannot open file
  // <path>" when it cannot be opened, is a folder, or the lock cannot be had
  // at once, with the system's reason ("Resource temporarily unavailable"
  // for the lock). `*attributes`, when given, receives those of the file
  // opened, read once it is open (and locked). The open itself never waits:
  // a pipe without a writer opens at once, and only reading it waits.
  static FileStream OpenForReading(const std::string& path, FileLock lock = FileLock::kNone,
                                   PathAttributes* attributes = nullptr);
  // Opens a named pipe for reading as cat opens it: the open waits for a
  // writer. Raises as OpenForReading does; takes no lock.
  static FileStream OpenPipeForReading(const std::string& path, PathAttributes* attributes = nullptr);
  // Creates the file, or truncates an existing one, for reading and writing.
  // Raises EFCreateError "Cannot create file <path>".
  static FileStream Create(const std::string& path, FileLock lock = FileLock::kNone);
  // Creates a file that is not there yet, for writing: fails, with the
  // system's reason, when anything answers to `path`, so that nothing is
  // ever replaced. Raises EFCreateError "Cannot create file <path>".
  static FileStream CreateNew(const std::string& path);
  // Creates a new file that no other process knows of yet, named `prefix`
  // and six random characters, with the mode 600 and an exclusive lock;
  // `*path` receives its name. Raises EFCreateError "Cannot create file
  // <prefix>XXXXXX".
  static FileStream CreateTemporary(const std::string& prefix, std::string* path);
  // Wraps a descriptor that the caller keeps open (standard input/output).
  static FileStream Borrow(int fd);

  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  ~FileStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  // Raises EWriteError "Stream write error", with the system's reason, when
  // the system refuses the bytes (a full disk, a size limit, a closed pipe).
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  int Descriptor() const { return fd_; }
  // Replaces the lock held on the open file (a shared one by an exclusive
  // one, say) without waiting; false when it cannot be had at once, and then
  // no lock is held.
  bool Relock(FileLock lock);
  // Flushes the file's contents to the disk (fdatasync); false on failure.
  bool Sync();
  // Gives the file `owner` and `group` where the process may set them, then
  // the permission bits `mode`. Bits that would stand for someone else are
  // left out: set-user-id when the owner could not be set, the group's bits
  // and set-group-id when the group could not. False when the mode could not
  // be set. `current`, when given, holds the file's attributes as they are,
  // so that they need not be read again.
  bool TakeOwnerAndMode(UserId owner, GroupId group, FileMode mode,
                        const PathAttributes* current = nullptr);
  // Closes now; a second close does nothing.
  void Close();

 private:
  FileStream(int fd, bool owned) : fd_(fd), owned_(owned) {}
  int fd_ = -1;
  bool owned_ = false;
};

}  // namespace quillgate
