// The files a batch command (convert, check) works on, found from the PATHs
// it was given: a file named on purpose whatever its extension, every form
// file below a folder; and what else the search met that the user must hear
// of.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/folder_scan.h"

namespace quillgate::cli {

struct FoundFiles {
  // The files to handle, in the order of the arguments and, within a
  // folder, of the scan.
  std::vector<std::string> forms;
  // Backups and hidden texts that no conversion is at work on: kept, or
  // left behind by an interrupted run.
  std::vector<std::string> leftovers;
  // What could not be searched, with the system's reason.
  std::vector<FormFileSearch::Problem> problems;
};

// Overlapping arguments ("src src/a.dfm") reach a file twice; it is taken
// once, since a second conversion would find text and fail. Gives nothing
// and reports when a PATH does not exist.
std::optional<FoundFiles> FindFiles(const std::vector<std::string>& paths);

// One line on standard error for each leftover and each problem, pointing
// to `restore` for the leftovers; gives whether there was any.
bool ReportLeftoversAndProblems(const FoundFiles& found);

}  // namespace quillgate::cli
