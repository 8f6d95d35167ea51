// What a batch conversion tells the user: a line on standard error for each
// file not converted or converted with loss, and the counts at the end on
// standard output. The counts also give the exit status.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "cli/progress.h"
#include "conversion/form_charset.h"
#include "files/uEncConv.h"

namespace quillgate::cli {

// The line for a form whose character set is made for another code page
// than the one in use: "its Font.Charset is GB2312_CHARSET, made for code
// page 936, not for 1252 in use: its 8-bit strings read as other
// characters; convert it with --codepage 936".
std::string CharsetWarning(const FormCharset& charset);

class BatchReport {
 public:
  // `verbose`: every file gets a line, also one converted as asked and one
  // that is already text or already in the target.
  BatchReport(Progress& progress, bool verbose) : progress_(progress), verbose_(verbose) {}

  // Converted without loss.
  void Converted() { ++converted_; }

  // Each converted text is looked at for a character set made for another
  // code page (conversion/form_charset.h): in its first block, where the
  // form's own Font lies. Not for the binary target, which has no code page.
  void WatchCharsets(bool watch) { watch_charsets_ = watch; }

  // `kept` backups of earlier runs lie beside their texts, kept on purpose.
  void KeptBefore(std::size_t kept) { kept_before_ = kept; }

  // Counts and tells what became of one file: converted, with lost
  // characters (its backup kept), or not converted and why.
  void Add(const FileConversionReport& report);

  // Converted, but `lost` characters had no place in the code page and
  // became "?" or a similar character; the backup is kept.
  void ConvertedWithLoss(const std::string& file, const std::string& backup, std::size_t lost);

  // Not converted, for `report.failure`. A file that is already text is
  // counted apart, with a line only when verbose: running convert again over
  // a converted tree says nothing but the counts. A file that another
  // process is converting is no failure either, nor one that is no form
  // file at all, which is named and counted apart.
  void NotConverted(const std::string& file, const FileConversionReport& report);

  // The batch stops at `file` for `message`, an error that is not the file's.
  void Stopped(const std::string& file, const std::string& message);

  // The batch stops for a signal with `not_reached` files left as they were.
  void Interrupted(std::size_t not_reached);

  // "N converted, T already text, M not converted[, U already in the
  // target][, L links to files named too][, F not form files][, K converted
  // with lost characters ...][, B
  // backups kept from earlier runs]".
  void PrintCounts() const;

  // Whether the batch failed for some file: not converted for a reason
  // other than being text already (left to another program too), converted with loss, or converted with a
  // backup that stays against the user's wish.
  bool AnyFailed() const {
    return failed_ > 0 || busy_ > 0 || lossy_ > 0 || unflushed_ > 0 || undeleted_ > 0;
  }

 private:
  // Names the form at `path`, converted, when its text's character set is
  // made for another code page.
  void CheckCharset(const std::string& path);

  Progress& progress_;
  bool verbose_;
  bool watch_charsets_ = false;
  std::size_t converted_ = 0;
  std::size_t lossy_ = 0;
  std::size_t already_text_ = 0;
  std::size_t unchanged_ = 0;  // already in the target
  std::size_t not_forms_ = 0;  // no form files at all: named, no failure
  std::size_t second_names_ = 0;  // links to files named too: named, no failure
  std::size_t busy_ = 0;  // left to another process
  std::size_t failed_ = 0;
  std::size_t unflushed_ = 0;  // converted, the backup kept: names not on disk
  std::set<std::string> unflushed_folders_;
  std::size_t undeleted_ = 0;  // converted, the backup could not be deleted
  std::size_t kept_before_ = 0;
};

}  // namespace quillgate::cli
