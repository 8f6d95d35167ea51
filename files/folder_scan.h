// The folder scan: every form file (".dfm") below a folder, as a tree of
// folder and file nodes. Plain data, shown by the window and walked by the
// command line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillgate {

enum CheckState : int { Unchecked = 1, Checked = 2, PartlyChecked = 3 };

// Indexes into the node icon list.
enum ClassIcon : int { FileIcon = 0, ClosedFolderIcon = 1, OpenFolderIcon = 2 };

struct FileTreeNode {
  // Folder node: the folder's path as the scan built it ("/work/sub");
  // file node: the file name alone ("Form1.dfm").
  std::string Text;
  int Icon = FileIcon;
  int SelectedIcon = FileIcon;
  CheckState State = Checked;
  bool Expanded = false;
  FileTreeNode* parent = nullptr;
  std::vector<std::unique_ptr<FileTreeNode>> children;

  bool IsFolder() const { return Icon != FileIcon; }
};

// The scan's result: at most one top-level node, the picked folder's.
struct FileTree {
  std::vector<std::unique_ptr<FileTreeNode>> roots;

  void Clear() { roots.clear(); }
  bool Empty() const { return roots.empty(); }
};

// Adds what `path` holds under `parent` (nullptr: a top-level node of
// `tree`), depth first: a file named exactly "*.dfm" becomes a leaf; a folder
// becomes a node holding its entries in listing order, and vanishes when no
// form file lies anywhere below it. A symbolic link to a folder is followed
// only as a top-level `path` (parent nullptr), so that no link can make the
// scan run forever; links to files are listed like files.
//   "/p" holding a.dfm, sub/ (holding s.dfm), z.dfm, b.txt ->
//   "/p" { a.dfm, "/p/sub" { s.dfm }, z.dfm }
void AddPath(FileTree& tree, FileTreeNode* parent, const std::string& path);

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

// Searches `path` as AddPath does (a file is taken whatever its name; links
// to folders followed only at the top), adding to `found`. Unlike AddPath it
// takes each folder's entries in the byte order of their names, so that two
// runs over one tree go the same way.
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

// Expands every node at every level.
void ExpandAll(FileTree& tree);

// The full paths of the file nodes below `node`, depth first.
std::vector<std::string> FormFilePaths(const FileTreeNode& node);

}  // namespace quillgate
