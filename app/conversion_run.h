// What Convert does: every ticked file of the tree through one batch, the
// files converted and not converted counted, and the texts that report them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/file_tree.h"
#include "files/in_place_update.h"

namespace quillgate {

// The summary of a run, carriage returns and all:
//   (0, 0) -> "No File(s) Selected."
//   (3, 0) -> "File(s) Converted."
//   (2, 1) -> "2 File(s) Converted.\r\r1 File(s) not Converted\r\rThose are not binary dfm files."
std::string SummaryText(std::int32_t converted_count, std::int32_t not_converted_count);

// The note shown after the summary when characters were lost, naming the
// files, one to a line:
//   ({"/p/a.dfm"}, 1252) -> "Some characters of these files cannot be
//   written in code page 1252 ... .bindfm:\r\r/p/a.dfm"
std::string LossReportText(const std::vector<std::string>& files, int code_page);

// A ticked file that was neither converted nor a text form file, and why.
struct ConversionFailure {
  std::string path;
  std::string reason;
};

// The note shown after the summary (and the loss note) when some ticked
// files could not be converted for another reason than being text form
// files, one to a line with its reason:
//   ({{"/p/a.dfm", "Stream read error (at byte 34, in Form1, property Left)"}}) ->
//   "These files were not converted:\r\r/p/a.dfm: Stream read error (at byte 34, ...)"
std::string FailureReportText(const std::vector<ConversionFailure>& failures);

// The note shown after the summary (and the loss note) when some converted
// files leave something behind that should not stay, one line each, in the
// words of the command line (ConvertedButLines, files/outcome_words.h): a
// backup kept because its folder could not be flushed, one that could not
// be deleted, permissions a text could not keep:
//   ({"/p/a.dfm: converted, but its binary form file /p/a.bindfm could not be deleted: ..."}) ->
//   "These files were converted, but something of them stays to be seen to:\r\r/p/a.dfm: converted, but ..."
std::string ConvertedButReportText(const std::vector<std::string>& lines);

// How long the window waits for a form that another program holds locked.
// Shorter than the command line's 30 s: the window has no way to stop a
// wait, and another conversion holds a form for milliseconds, not seconds.
inline constexpr std::chrono::seconds kWindowLockWait{10};

// How a window shows a run that waits for a form another program holds.
struct RunWaitView {
  // With the form's path and `true` when a wait begins, `false` when it ends.
  std::function<void(const std::string& path, bool waiting)> waiting;
  // Called about ten times a second during a wait: the window repaints.
  std::function<void()> keep_alive;
  std::chrono::milliseconds lock_wait = kWindowLockWait;
};

// One run over the tree, on the calling thread. Each ticked file goes
// through a FormFileBatch, which writes its text beside it, puts the text in
// place once it is on disk and then deletes the backup unless it is to be
// kept. A file is taken from the path the scan found it as
// (FileTreeNode::found_path), never from the labels, which the user may
// have edited to name another file or none.
class ConversionRun {
 public:
  // `keep_backups`: the state of "Keep Backup", read once, since the run
  // takes no input.
  // `wait_view`: told of each wait for a form that another program holds;
  // such a wait lasts up to its lock_wait.
  explicit ConversionRun(bool keep_backups, RunWaitView wait_view = {});

  // Walks the tree's first top-level node depth first and converts every
  // Checked file found, in tree order; a later top-level node is not
  // visited. Files that would share a backup name are not converted, each
  // a failure that names the others (SharedBackupNames). Raises what the batch raises for a file that cannot
  // be opened (EFOpenError "Cannot open file <path>", for one deleted since
  // the scan, or held by another program beyond the wait: then its
  // SystemError() is EWOULDBLOCK) and every error that is not a
  // stream error; the run then ends there, the files before it converted,
  // those after it untouched, and its counts are not to be shown.
  void Run(const FileTree& tree);

  // Counts what became of one file, as Run does for each file it takes.
  void Count(const FileConversionReport& report);

  // Files converted; files not converted (not binary form files, or whose
  // conversion failed). Unticked files count nowhere.
  std::int32_t ConvertedCount() const { return converted_count_; }
  std::int32_t NotConvertedCount() const { return not_converted_count_; }
  // Converted files that lost characters the code page could not hold; their
  // backups are kept.
  const std::vector<std::string>& LossyFiles() const { return lossy_files_; }
  // Files counted as not converted that are not text form files: damaged,
  // or that could not be written or replaced; in tree order.
  const std::vector<ConversionFailure>& Failures() const { return failures_; }

  // SummaryText of the counts.
  std::string Summary() const;
  // LossReportText of the lossy files in the process's code page; empty when
  // no file lost a character.
  std::string LossNote() const;
  // FailureReportText of the failures; empty when there are none.
  std::string FailureNote() const;
  // The lines of converted files that leave something behind, in tree order
  // (ConvertedButLines), and their note; empty when there are none.
  const std::vector<std::string>& ConvertedButLines() const { return converted_but_; }
  std::string ConvertedButNote() const;

 private:
  bool keep_backups_;
  RunWaitView wait_view_;
  std::vector<ConversionFailure> failures_;
  std::int32_t converted_count_ = 0;
  std::int32_t not_converted_count_ = 0;
  std::vector<std::string> lossy_files_;
  std::vector<std::string> converted_but_;
};

}  // namespace quillgate
