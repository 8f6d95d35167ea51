// The files a batch command (convert, check, restore) works on, found from
// the PATHs it was given: a file named on purpose whatever its extension,
// every form file below a folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillgate::cli {

// The files to handle, in the order of the arguments and, within a folder,
// of the scan. Overlapping arguments ("src src/a.dfm") reach a file twice; it
// is taken once, since a second conversion would find text and fail. Gives
// nothing and reports when a PATH does not exist.
std::optional<std::vector<std::string>> FindFiles(const std::vector<std::string>& paths);

// Whether every PATH exists; the first that does not is reported ("cannot
// access 'PATH': no such file or folder"), before anything is done.
bool AllPathsExist(const std::vector<std::string>& paths);

// "dir///" -> "dir", so that the paths built below it read "dir/a.dfm".
std::string WithoutTrailingSlashes(std::string path);

// `files` in their order, each folder entry once: overlapping PATHs ("src
// src/a.dfm") reach a file twice. Two hard links to one file are two
// entries, and both stay.
std::vector<std::string> TakenOnce(std::vector<std::string> files);

}  // namespace quillgate::cli
