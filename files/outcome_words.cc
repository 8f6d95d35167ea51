/*
 * Builds at most two lines from a conversion's report, the backup's first, then the permissions'.
 * `failure` and `permissions` go in verbatim, so each must read on after "converted, but".
 */
#include "files/outcome_words.h"

#include "files/form_names.h"

namespace quillgate {

std::vector<std::string> ConvertedButLines(const FileConversionReport& report) {
  std::vector<std::string> lines;
  if (report.outcome != FileOutcome::kConverted) return lines;
  const std::string& path = report.path;
  // A report without a backup path gets the name derived from the form's: "p/a.dfm" gives
  // "p/a.bindfm".
  const std::string backup =
      report.backup_path.empty() ? ReplaceExtension(path, kBackupExtension) : report.backup_path;
  switch (report.backup) {
    case BackupFate::kKeptUnflushed:
      lines.push_back(path + ": converted, but " + report.failure +
                      "; its binary form file is kept as " + backup);
      break;
    case BackupFate::kNotDeleted:
      lines.push_back(path + ": converted, but " + report.failure + ". Once its text is as it " +
                      "should be, delete " + backup + " yourself; a restore would put it back in " +
                      "place of the text");
      break;
    default:
      break;
  }
  // Apart from the switch, so one form can yield both lines.
  if (!report.permissions.empty()) lines.push_back(path + ": converted, but " + report.permissions);
  return lines;
}

}  // namespace quillgate
