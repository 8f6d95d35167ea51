// The files a batch command (convert, check) works on, found from the PATHs
// it was given: a file named on purpose whatever its extension, every form
// file below a folder.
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

}  // namespace quillgate::cli
