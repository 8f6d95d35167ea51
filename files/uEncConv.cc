#include "files/uEncConv.h"

#include <memory>
#include <optional>

#include "files/form_file_batch.h"
#include "files/form_file_io.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate {

bool IsBinaryFormFile(const std::string& path) {
  // A folder or a pipe opens for reading on Linux; only regular files are
  // read, so that a pipe named "x.dfm" can never stall a batch.
  std::string failure;
  std::optional<PathAttributes> attributes = ReadPathAttributes(path, &failure);
  if (!attributes) throw EFOpenError::ForPath(path, failure);
  if (!attributes->is_regular_file) throw EFOpenError::ForPath(path, std::string(kNotARegularFile));
  FileStream file = FileStream::OpenForReading(path, FileLock::kShared);
  char head[3];
  return IsBinaryFormHeader(std::string_view(head, ReadHead(file, head, sizeof head)));
}

bool ConvertFormFileWithReport(const std::string& path, FileConversionReport& report) {
  BatchOptions options;
  options.keep_backups = true;  // the caller decides about the backup
  options.group_size = 1;
  options.leave_busy_files = false;
  FormFileBatch batch(options, [&report](const FileConversionReport& done) { report = done; });
  report = FileConversionReport();
  batch.Add(path);
  batch.Commit();
  return report.outcome == FileOutcome::kConverted;
}

bool ConvertFormFile(const std::string& path, ConversionStats* stats) {
  FileConversionReport report;
  bool converted = ConvertFormFileWithReport(path, report);
  if (stats != nullptr) *stats = report.stats;
  return converted;
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  // The name decides how it is read, as the scan reads it: a UTF-8 name in
  // a folder whose name is not UTF-8 is still UTF-8.
  const std::size_t slash = path.rfind('/');
  const LeadBytes& lead_bytes =
      LeadBytesForFileName(slash == std::string::npos ? path : path.substr(slash + 1));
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
