#include "cli/batch_report.h"

#include <cstdio>

#include "cli/output.h"

#include "platform/code_page.h"

namespace quillgate::cli {

void BatchReport::Add(const FileConversionReport& report) {
  if (report.outcome != FileOutcome::kConverted) {
    NotConverted(report.path, report);
  } else if (report.stats.lost_characters > 0) {
    ConvertedWithLoss(report.path, report.stats.lost_characters);
  } else {
    Converted();
    // Converted, but its backup stays: the text could not be made sure to
    // be on disk.
    if (!report.failure.empty()) Complain(progress_, report.path + ": " + report.failure + "; its binary form file is kept as " + ReplaceExtension(report.path, kBackupExtension));
  }
}

void BatchReport::ConvertedWithLoss(const std::string& file, std::size_t lost) {
  ++lossy_;
  std::string backup = ReplaceExtension(file, kBackupExtension);
  std::string code_page = std::to_string(AnsiCodePage());
  Complain(progress_,
           file + ": converted, but " + std::to_string(lost) +
               (lost == 1 ? " character" : " characters") + " could not be written in code page " +
               code_page + " and became \"?\" or a similar character; the binary form file is kept as " + backup +
               ". To convert it without loss, move " + backup + " back to " + file +
               " and convert it again with --codepage N, for a code page N that holds those "
               "characters");
}

void BatchReport::NotConverted(const std::string& file, const FileConversionReport& report) {
  if (report.outcome == FileOutcome::kNotBinary) {
    ++already_text_;
    if (verbose_) Complain(progress_, file + ": not converted: " + report.failure);
    return;
  }
  ++(report.outcome == FileOutcome::kBusy ? busy_ : failed_);
  std::string line = file + ": not converted: " + report.failure;
  if (report.left_under_backup) {
    // The path holds what another program put there, or nothing.
    line += "; the binary form file is left as " + ReplaceExtension(file, kBackupExtension);
  }
  Complain(progress_, line);
}

void BatchReport::Stopped(const std::string& file, const std::string& message,
                          bool left_under_backup) {
  std::string line = file + ": " + message + "; stopping";
  if (left_under_backup) {
    line += "; the binary form file is " + ReplaceExtension(file, kBackupExtension);
  }
  Complain(progress_, line);
}

void BatchReport::Interrupted(std::size_t not_reached) {
  Complain(progress_, "interrupted; the " + std::to_string(not_reached) +
                          " files not yet reached are as they were");
}

void BatchReport::PrintCounts() const {
  std::string counts = std::to_string(converted_) + " converted, " +
                       std::to_string(already_text_) + " already text, " +
                       std::to_string(busy_ + failed_) + " not converted";
  if (lossy_ > 0) {
    counts += ", " + std::to_string(lossy_) + " converted with lost characters (backup kept)";
  }
  WriteLine(stdout, counts);
  FlushStandardOutput();
}

}  // namespace quillgate::cli
