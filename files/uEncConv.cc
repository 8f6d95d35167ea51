#include "files/uEncConv.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "conversion/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate {
namespace {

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
  // A folder or a pipe opens for reading on Linux; only regular files are
  // read, so that a pipe named "x.dfm" can never stall a batch.
  std::optional<PathAttributes> attributes = ReadPathAttributes(path);
  if (!attributes || !attributes->is_regular_file) throw EFOpenError::ForPath(path);

  FileStream file = FileStream::OpenForReading(path, FileLock::kShared);
  unsigned char head[3];
  std::size_t count = 0;
  while (count < sizeof head) {
    std::size_t got = file.Read(head + count, sizeof head - count);
    if (got == 0) break;
    count += got;
  }
  if (count < sizeof head && file.Seek(0, SeekOrigin::kEnd) > static_cast<std::int64_t>(count)) {
    throw EReadError(kStreamReadError);  // the file holds bytes that could not be read
  }
  return count == sizeof head && head[0] == 0xFF && head[1] == 0x0A && head[2] == 0x00;
}

bool ConvertFormFileWithReport(const std::string& path, FileConversionReport& report) {
  report = FileConversionReport();
  if (!IsBinaryFormFile(path)) {
    report.failure = kNotBinaryFormFile;
    return false;
  }

  const std::string backup = ReplaceExtension(path, kBackupExtension);
  if (!MoveFileNoReplace(path, backup)) {
    report.failure = "cannot move it to " + backup + ": " + std::strerror(errno);
    return false;
  }

  // The backup is opened before the output is created, so that a backup
  // that cannot be read never leads to a file being created under path.
  std::optional<FileStream> input;
  std::optional<FileStream> output;
  std::optional<CreatedOutput> created;
  auto close_both = [&] {
    if (input) input->Close();
    if (output) output->Close();
  };
  try {
    input.emplace(FileStream::OpenForReading(backup, FileLock::kExclusive));
    output.emplace(FileStream::Create(path, FileLock::kExclusive));
    if (std::optional<PathAttributes> attributes = ReadDescriptorAttributes(output->Descriptor())) {
      created = CreatedOutput{attributes->device, attributes->inode};
    }
    ConvertBinaryForm(*input, *output, &report.stats);
    close_both();
    return true;
  } catch (const EStreamError& error) {
    close_both();
    report.failure = error.what();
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
  const LeadBytes& lead_bytes = LeadByteSet();
  // i is the 1-based position of the byte looked at.
  std::size_t i = path.size();
  while (i >= 1) {
    char byte = path[i - 1];
    if (byte == '.' || byte == '/') {
      if (IsTrailByte(path, i, lead_bytes)) {
        i = i >= 2 ? i - 2 : 0;  // the whole double-byte character
        continue;
      }
      if (byte == '.') return path.substr(0, i - 1) + extension;
      break;
    }
    --i;
  }
  return path + extension;
}

}  // namespace quillgate
