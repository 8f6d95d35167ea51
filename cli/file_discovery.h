// The files a batch command (convert, check, restore) works on, found from
// the PATHs it was given: a file named on purpose whatever its extension,
// every form file below a folder; and what else the search met that the
// user must hear of.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "files/folder_scan.h"
#include "files/interrupted_update.h"

namespace quillgate::cli {

struct FoundFiles {
  // The files to handle, in the order of the arguments and, within a
  // folder, in the byte order of the names.
  std::vector<std::string> forms;
  // Backups and hidden texts that no conversion is at work on: kept, or
  // left behind by an interrupted run.
  std::vector<std::string> leftovers;
  // What could not be searched, with the system's reason.
  std::vector<FormFileSearch::Problem> problems;
};

// Overlapping arguments ("src src/a.dfm") reach a file twice; it is taken
// once, since a second conversion would find text and fail. Gives nothing
// and reports when a PATH does not exist. `exact_case`: only ".dfm" in
// small letters marks a form file in a folder, as in the window.
std::optional<FoundFiles> FindFiles(const std::vector<std::string>& paths, bool exact_case);

// What the leftovers and problems of a search come to.
struct LeftoverReport {
  bool trouble = false;  // something that fails the run
  std::size_t kept = 0;  // backups kept on purpose beside their forms' texts
};

// One line on standard error for each leftover and each problem, each
// backup named for what it is: the only copy of a missing form ("F.dfm:
// missing; its binary form file is F.bindfm; ..."), the only copy without
// loss, a backup of a form that is binary again, a file that only bears a
// backup's name. Backups kept on purpose beside their texts are counted,
// and named only when `verbose`; with `strict` they are named and are
// trouble too.
LeftoverReport ReportLeftoversAndProblems(const FoundFiles& found, bool verbose = false,
                                          bool strict = false);

// The line for a backup that is not kept on purpose, or "" when it is (or
// is gone). `kept_line` receives the line for one kept on purpose.
std::string BackupLine(const std::string& backup, const BackupState& state,
                       std::string* kept_line = nullptr);

// The line for what the search could not go through: "X: cannot be
// searched: REASON" for a folder, "X: cannot be read: REASON" for a name.
std::string ProblemLine(const FormFileSearch::Problem& problem);

// Whether every PATH can be used; the first that cannot is reported with
// the system's reason, before anything is done:
//   "cannot access 'PATH': no such file or folder"
//   "cannot access 'PATH': Permission denied"   (a folder above it unsearchable)
//   "cannot access 'PATH': a symbolic link that leads nowhere"
bool AllPathsExist(const std::vector<std::string>& paths);

// Names that a list of files (@LIST, --files-from) gave and that do not
// exist are each reported as AllPathsExist reports a PATH, and left out
// of `options.paths`. True when there was one: a list may be older than
// the files it names, and the rest are still worked on.
bool LeaveOutMissingListed(Options& options);

// "dir///" -> "dir", so that the paths built below it read "dir/a.dfm".
std::string WithoutTrailingSlashes(std::string path);

// `files` in their order, each folder entry once: overlapping PATHs ("src
// src/a.dfm") reach a file twice. Two hard links to one file are two
// entries, and both stay.
std::vector<std::string> TakenOnce(std::vector<std::string> files);

}  // namespace quillgate::cli
