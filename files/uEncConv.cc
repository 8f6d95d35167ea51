#include "files/uEncConv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate {
namespace {

// The conversion reads and writes in blocks of 4096 bytes; gathering them
// into large blocks takes most system calls out of a batch of small files.
// (Kept below malloc's mmap threshold, so that no block costs page faults.)
constexpr std::size_t kFileBlockSize = 64 * 1024;

// A file opened for the binary test, with the first bytes read from it.
struct TestedFile {
  FileStream file;
  std::size_t count;  // bytes read into the head
  bool is_binary;
};

// Opens `path` with a shared lock and reads up to `size` (at least 3) bytes
// into `head`. Raises the binary test's errors.
TestedFile OpenAndTest(const std::string& path, char* head, std::size_t size) {
  // A folder or a pipe opens for reading on Linux; only regular files are
  // read, so that a pipe named "x.dfm" can never stall a batch.
  std::optional<PathAttributes> attributes = ReadPathAttributes(path);
  if (!attributes || !attributes->is_regular_file) throw EFOpenError::ForPath(path);

  FileStream file = FileStream::OpenForReading(path, FileLock::kShared);
  // Three bytes decide; a larger head is filled as far as one read goes.
  std::size_t count = 0;
  while (count < 3) {
    std::size_t got = file.Read(head + count, size - count);
    if (got == 0) break;
    count += got;
  }
  if (count < 3 && file.Seek(0, SeekOrigin::kEnd) > static_cast<std::int64_t>(count)) {
    throw EReadError(kStreamReadError);  // the file holds bytes that could not be read
  }
  return TestedFile{std::move(file), count, IsBinaryFormHeader(std::string_view(head, count))};
}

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

// Where the output stood, so that putting the backup back replaces that
// file and nothing else.
struct CreatedOutput {
  dev_t device;
  ino_t inode;
};

// Undoes the move after a failed conversion: the binary form file goes back
// under its own name, taking the place of the partial output. Gives false,
// having changed nothing, when that cannot be done.
bool PutBack(const std::string& path, const std::string& backup,
             const std::optional<CreatedOutput>& output) {
  if (output) return MoveFileOver(backup, path, output->device, output->inode);
  return MoveFileNoReplace(backup, path);
}

}  // namespace

bool IsBinaryFormFile(const std::string& path) {
  char head[3];
  return OpenAndTest(path, head, sizeof head).is_binary;
}

bool ConvertFormFileWithReport(const std::string& path, FileConversionReport& report) {
  report = FileConversionReport();
  // The test reads the first block of the conversion's input along the way
  // and keeps the file open: the conversion goes on with the same descriptor.
  auto first_block = std::make_unique_for_overwrite<char[]>(kFileBlockSize);
  TestedFile tested = OpenAndTest(path, first_block.get(), kFileBlockSize);
  if (!tested.is_binary) {
    report.failure = kNotBinaryFormFile;
    return false;
  }

  const std::string backup = ReplaceExtension(path, kBackupExtension);
  // The open descriptor follows the file to its new name.
  if (!MoveFileNoReplace(path, backup)) {
    report.failure = "cannot move it to " + backup + ": " + std::strerror(errno);
    return false;
  }

  FileStream& input = tested.file;
  std::optional<FileStream> output;
  std::optional<CreatedOutput> created;
  // After a failure: note which file the output is, then close both, the
  // backup first.
  auto close_both = [&] {
    if (output) {
      if (std::optional<PathAttributes> attributes = ReadDescriptorAttributes(output->Descriptor())) {
        created = CreatedOutput{attributes->device, attributes->inode};
      }
    }
    input.Close();
    if (output) output->Close();
  };
  try {
    // The backup is held alone before the output is created, so that a
    // backup another process holds never leads to a file created under path.
    if (!input.Relock(FileLock::kExclusive)) throw EFOpenError::ForPath(backup);
    output.emplace(FileStream::Create(path, FileLock::kExclusive));
    ReadAheadStream reader(input, std::move(first_block), tested.count);
    WriteBehindStream writer(*output);
    ConvertBinaryForm(reader, writer, &report.stats);
    writer.Flush();
    input.Close();
    output->Close();
    return true;
  } catch (const EStreamError& error) {
    close_both();
    report.failure = error.Message();
    report.left_under_backup = !PutBack(path, backup, created);
    return false;
  } catch (...) {
    close_both();
    report.left_under_backup = !PutBack(path, backup, created);
    throw;
  }
}

bool ConvertFormFile(const std::string& path, ConversionStats* stats) {
  FileConversionReport report;
  bool converted = ConvertFormFileWithReport(path, report);
  if (stats != nullptr) *stats = report.stats;
  return converted;
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const LeadBytes& lead_bytes = LeadBytesForFileName(path);
  // i is the 1-based position of the byte looked at.
  std::size_t i = path.size();
  while (i >= 1) {
    char byte = path[i - 1];
    // The kernel ends a folder name at every "/", whatever byte comes before
    // it; read as a trail byte, it would put the backup in another folder.
    if (byte == '/') break;
    if (byte == '.') {
      if (IsTrailByte(path, i, lead_bytes)) {
        i = i >= 2 ? i - 2 : 0;  // the whole double-byte character
        continue;
      }
      return path.substr(0, i - 1) + extension;
    }
    --i;
  }
  return path + extension;
}

}  // namespace quillgate
