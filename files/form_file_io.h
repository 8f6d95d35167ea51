// Reading a form file: the one way every command opens a form (only a
// regular file, locked as asked, still the file its path names), its first
// bytes for the binary test, then the rest in large blocks. A batch of small
// files spends its time in system calls unless the conversion's 4096-byte
// blocks are gathered into larger ones.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_stream.h"
#include "platform/errors.h"
#include "platform/file_stream.h"

namespace quillgate {

// Kept below malloc's mmap threshold, so that no block costs page faults.
inline constexpr std::size_t kFileBlockSize = 64 * 1024;

// True when `first_bytes` begin with FF 0A 00, the start of the resource
// header of a binary form file; fewer than three bytes are not one.
//   "\xFF\x0A\x00T..." -> true;  "object Form1" -> false;  "\xFF\x0A" -> false
inline bool IsBinaryFormHeader(std::string_view first_bytes) {
  return first_bytes.size() >= 3 && first_bytes[0] == '\xFF' && first_bytes[1] == '\x0A' &&
         first_bytes[2] == '\x00';
}

// How far into a file the signature "TPF0" of a binary form may lie: after
// the resource header's FF 0A 00, a name of at most 255 bytes, its zero
// byte, the memory flags and the size.
inline constexpr std::size_t kSignatureReach = 3 + 255 + 1 + 2 + 4 + 4;

// What a file is, told by its first bytes.
enum class FileKind {
  kBinaryForm,         // begins with FF 0A 00 (IsBinaryFormHeader)
  kTextForm,           // begins as a text form (IsTextFormHeader)
  kDamagedBinaryForm,  // neither, but a binary form's signature TPF0 lies near its start
  kNotForm,            // none of those: an empty file, an image, a UTF-16 text
};

// The kind of a file whose first bytes are `head` (kSignatureReach of them,
// or all the file has).
//   "\xFF\x0A\x00..." -> kBinaryForm;  "object Form1: TForm1\r\n" -> kTextForm
//   "\xFE\x0A\x00TFORM1\x00\x30\x10....TPF0" -> kDamagedBinaryForm;  "" -> kNotForm
FileKind KindOfFile(std::string_view head);

// FileConversionReport::failure, and the line of check, for a file that is
// no form at all; the words of NoFormWords follow it.
inline constexpr const char kNotAFormFile[] = "not a form file";

// What a file of the kind kDamagedBinaryForm or kNotForm is, in the words
// that name it, from its first bytes:
//   ""                    -> "not a form file (an empty file)"
//   "\xFF\xFEo\0b\0..."     -> "not a form file (a UTF-16 text, which no form reader takes)"
//   "\x89PNG..."          -> "not a form file"
//   "\xFE\x0A\x00T..."     -> "a damaged binary form file: it begins with FE 0A 00, not FF 0A 00,
//                            and its signature TPF0 lies at byte 14"
std::string NoFormWords(std::string_view head);

// Reads up to `size` (at least 3) bytes of `file` into `head`: three bytes
// decide the binary test, and a larger head is filled as far as one read
// goes. Gives how many were read. Raises EReadError "Stream read error" when
// the file holds bytes that could not be read.
std::size_t ReadHead(FileStream& file, char* head, std::size_t size);

// The rest of `input`, read straight into one string that is made for
// `expected` bytes (the size the file had when it was opened) and grows
// only when the file has grown since.
std::string ReadRest(ByteStream& input, std::size_t expected = 0);

// A form file open for reading, its first bytes read.
struct OpenedForm {
  FileStream file;
  // The file opened, as it was once locked.
  PathAttributes attributes;
  std::unique_ptr<char[]> head;
  std::size_t head_size = 0;

  bool IsBinary() const { return IsBinaryFormHeader(std::string_view(head.get(), head_size)); }
};

// Why a form could not be opened.
enum class OpenFailure {
  kNone,
  kMissing,            // nothing under the path (or a link that leads nowhere)
  kNotARegularFile,    // a folder, a pipe, a socket, a device
  kHeldElsewhere,      // another process holds a lock that excludes ours
  kChangedMeanwhile,   // the path kept naming other files while it was opened
  kCannotOpen,         // any other reason the system gave
};

struct FormOpening {
  std::optional<OpenedForm> form;
  OpenFailure failure = OpenFailure::kNone;
  // The system's words for the failure ("No such file or directory",
  // "not a regular file", "Resource temporarily unavailable").
  std::string reason;

  // The form, or EFOpenError "Cannot open file <path>" with the reason.
  OpenedForm Take(const std::string& path) &&;
};

struct OpenRules {
  // The lock taken without waiting: shared to read a form that no
  // conversion may change meanwhile, exclusive to convert or restore it.
  FileLock lock = FileLock::kShared;
  // How many bytes of the file to read at once: 3 decide the binary test; a
  // conversion takes a whole first block (kFileBlockSize).
  std::size_t head_size = 3;
  // Whether a named pipe may be read too: only where the user named it to
  // be printed, and then it is read as cat reads it, its open waiting for a
  // writer. Everywhere else a pipe named "x.dfm" would stall a run. A
  // device, a socket or a folder is never read: a device may never end.
  bool regular_only = true;
};

// Opens the file that `path` names, takes the lock without waiting, makes
// sure the path still names that very file (another conversion may have
// put its text there meanwhile; tried three times) and reads the first
// bytes. Never blocks on a pipe, but for one that `rules` let be read. Raises EReadError "Stream read error" when
// the first bytes cannot be read; every other failure is given back.
FormOpening OpenFormFile(const std::string& path, const OpenRules& rules = {});

// How a wait for a lock that another process holds goes: the one rule of
// every command for a form, backup or hidden text held by a run at work.
struct LockWaitRules {
  // The longest wait; zero for none.
  std::chrono::milliseconds wait{0};
  // Asked about ten times a second; true ends the wait at once.
  std::function<bool()> stop;
};

// The first pause of a wait, doubled at each try up to kLongestLockPause:
// another conversion holds a form for milliseconds.
inline constexpr std::chrono::milliseconds kFirstLockPause{2};
inline constexpr std::chrono::milliseconds kLongestLockPause{100};

enum class LockWait { kLetGo, kTimedOut, kStopped };

// Waits until `file` takes `lock` (kShared or kExclusive), that is until
// the other processes let go of theirs, as `rules` say; then lets go at
// once, so that the open that follows takes the lock anew on the file that
// the path names then.
LockWait WaitForLock(FileStream& file, FileLock lock, const LockWaitRules& rules);

// Reads `file` ahead in large blocks; the first `fill` bytes of the file are
// in `buffer` already and the file stands right after them.
class ReadAheadStream : public ByteStream {
 public:
  ReadAheadStream(ByteStream& file, std::unique_ptr<char[]> buffer, std::size_t fill)
      : file_(file), buffer_(std::move(buffer)), fill_(fill),
        file_position_(static_cast<std::int64_t>(fill)) {}

  std::size_t Read(void* buffer, std::size_t count) override {
    if (next_ == fill_) {
      if (count >= kFileBlockSize) return ReadFile(buffer, count);
      fill_ = ReadFile(buffer_.get(), kFileBlockSize);
      next_ = 0;
    }
    std::size_t n = std::min(count, fill_ - next_);
    std::memcpy(buffer, buffer_.get() + next_, n);
    next_ += n;
    return n;
  }

  std::size_t Write(const void*, std::size_t) override { return 0; }

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    auto unread = static_cast<std::int64_t>(fill_ - next_);
    if (origin == SeekOrigin::kCurrent) {
      // Within the buffer, as the reader's steps back and the header's skip
      // are: no system call.
      if (offset >= -static_cast<std::int64_t>(next_) && offset <= unread) {
        next_ = static_cast<std::size_t>(static_cast<std::int64_t>(next_) + offset);
        return file_position_ - (unread - offset);
      }
      offset -= unread;
    }
    next_ = fill_ = 0;
    file_position_ = file_.Seek(offset, origin);
    return file_position_;
  }

 private:
  std::size_t ReadFile(void* buffer, std::size_t count) {
    std::size_t n = file_.Read(buffer, count);
    file_position_ += static_cast<std::int64_t>(n);
    return n;
  }

  ByteStream& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t fill_;
  std::size_t next_ = 0;
  std::int64_t file_position_;
};

// Collects what is written to `file` and writes it in large blocks. A write
// that the file takes only in part makes Write give 0, or Flush raise
// EWriteError "Stream write error".
class WriteBehindStream : public ByteStream {
 public:
  explicit WriteBehindStream(ByteStream& file) : file_(file) { buffer_.reserve(kFileBlockSize); }

  std::size_t Read(void*, std::size_t) override { return 0; }

  std::size_t Write(const void* buffer, std::size_t count) override {
    if (buffer_.size() + count > kFileBlockSize && !WriteBuffer()) return 0;
    if (count >= kFileBlockSize) return file_.Write(buffer, count);
    const char* bytes = static_cast<const char*>(buffer);
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return count;
  }

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    Flush();
    return file_.Seek(offset, origin);
  }

  void Flush() {
    if (!WriteBuffer()) throw EWriteError(kStreamWriteError);
  }

 private:
  bool WriteBuffer() {
    std::size_t written = buffer_.empty() ? 0 : file_.Write(buffer_.data(), buffer_.size());
    bool complete = written == buffer_.size();
    buffer_.clear();
    return complete;
  }

  ByteStream& file_;
  std::vector<char> buffer_;
};

}  // namespace quillgate
