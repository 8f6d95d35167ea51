/*
 * Converts a single form file by running it through the batch code as a group of one, whose
 * callback copies the result into the caller's report.
 */
#include "files/uEncConv.h"

#include <memory>
#include <optional>

#include "files/form_file_batch.h"
#include "files/form_file_io.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate {

bool IsBinaryFormFile(const std::string& path) {
  return OpenFormFile(path).Take(path).IsBinary();
}

bool ConvertFormFileWithReport(const std::string& path, FileConversionReport& report) {
  BatchOptions options;
  options.keep_backups = true;  // the caller decides about the backup
  options.group_size = 1;
  options.leave_busy_files = false;
  FormFileBatch batch(options, [&report](const FileConversionReport& done) { report = done; });
  // Cleared before the file is added, so a report reused from an earlier call can't pass its old
  // outcome off as this one's.
  report = FileConversionReport();
  batch.Add(path);
  batch.Commit();
  return report.outcome == FileOutcome::kConverted;
}

bool ConvertFormFile(const std::string& path, ConversionStats* stats) {
  FileConversionReport report;
  bool converted = ConvertFormFileWithReport(path, report);
  // Copied whether or not the file was converted.
  if (stats != nullptr) *stats = report.stats;
  return converted;
}

}  // namespace quillgate
