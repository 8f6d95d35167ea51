// The search for form files below a path, and the extension rule that tells
// a form file by its name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillgate {

// What a search for form files found below a path, for callers that must
// not pass over anything without a word.
struct FormFileSearch {
  // Form files, depth first, each folder's entries in byte order of their
  // names.
  std::vector<std::string> forms;
  // ".bindfm" files: backups kept, or left by an interrupted conversion.
  std::vector<std::string> backups;
  // Hidden texts of conversions that were interrupted (TemporaryTextPrefix).
  std::vector<std::string> temporaries;
  struct Problem {
    std::string path;
    std::string reason;  // the system's
  };
  // Folders that could not be listed, and form file names that cannot be
  // read (a dangling link, a path too long).
  std::vector<Problem> problems;
};

struct SearchRules {
  // Only ".dfm" as the window takes it; otherwise ".DFM", ".Dfm" and every
  // other letter case too, since many projects name their forms so.
  bool exact_case = false;
};

// Searches `path` and every folder below it, adding to `found`: a file
// given as `path` is taken whatever its name, and links to folders are
// followed only there, so that no link can make the search run forever.
// Each folder's entries are taken in the byte order of their names, not in
// listing order, so that two runs over one tree go the same way.
void SearchFormFiles(const std::string& path, FormFileSearch& found,
                     const SearchRules& rules = {});

// Whether `extension` (as ExtensionOf gives it) marks a form file:
//   ".dfm" -> true;  ".DFM" -> !exact_case;  ".dfm~" -> false
bool IsFormFileExtension(std::string_view extension, bool exact_case);

// The extension of a file name: from its last "." on, a "." that is the
// second byte of a double-byte character not counting. Empty when there is
// none.
//   "Form1.dfm" -> ".dfm";  "a.b.dfm" -> ".dfm";  "Makefile" -> ""
std::string_view ExtensionOf(std::string_view name);

}  // namespace quillgate
