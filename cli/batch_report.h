// What a batch conversion tells the user: a line on standard error for each
// file not converted or converted with loss, and the counts at the end on
// standard output. The counts also give the exit status.
#pragma once

#include <cstddef>
#include <string>

#include "cli/progress.h"
#include "files/uEncConv.h"

namespace quillgate::cli {

class BatchReport {
 public:
  explicit BatchReport(Progress& progress) : progress_(progress) {}

  // Converted without loss.
  void Converted() { ++converted_; }

  // Counts and tells what became of one file: converted, with lost
  // characters (its backup kept), or not converted and why.
  void Add(const FileConversionReport& report);

  // Converted, but `lost` characters had no place in the code page and
  // became "?" or a similar character; the backup is kept.
  void ConvertedWithLoss(const std::string& file, std::size_t lost);

  // Not converted, for `report.failure`; a file that is not a binary form
  // file, or that another process is converting, counts apart from the
  // failures.
  void NotConverted(const std::string& file, const FileConversionReport& report);

  // The batch stops at `file` for `message`, an error that is not the file's.
  void Stopped(const std::string& file, const std::string& message, bool left_under_backup);

  // The batch stops for a signal with `not_reached` files left as they were.
  void Interrupted(std::size_t not_reached);

  // "N converted, M not converted[, K converted with lost characters ...]".
  void PrintCounts() const;

  // Whether the batch failed for some file: not converted for a reason
  // other than being text already, or converted with loss.
  bool AnyFailed() const { return failed_ > 0 || lossy_ > 0; }

 private:
  Progress& progress_;
  std::size_t converted_ = 0;
  std::size_t lossy_ = 0;
  std::size_t not_binary_ = 0;  // and those left to another process
  std::size_t failed_ = 0;
};

}  // namespace quillgate::cli
