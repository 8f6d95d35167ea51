// The tree of folders and form files that the main window shows, and the
// scan that fills it. Plain data: a window draws FileTreeNode::State as the
// state icon and FileTreeNode::Icon as the node icon, and may edit Text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quillgate {

// A node's tick, which is also the index of its state icon.
enum CheckState : int { Unchecked = 1, Checked = 2, PartlyChecked = 3 };

// Indexes into the node icon list (ClassIml).
enum ClassIcon : int { FileIcon = 0, ClosedFolderIcon = 1, OpenFolderIcon = 2 };

struct FileTreeNode {
  // The label shown, which the user may edit in place. Folder node: the
  // folder's path as the scan built it ("/work/sub"); file node: the file
  // name alone ("Form1.dfm").
  std::string Text;
  int Icon = FileIcon;
  int SelectedIcon = FileIcon;
  CheckState State = Checked;
  bool Expanded = false;
  FileTreeNode* parent = nullptr;
  std::vector<std::unique_ptr<FileTreeNode>> children;
  // The path the scan found this folder or file as ("/work/sub/Form1.dfm").
  // A conversion run takes a file from here, never from Text: a label is
  // only a label, whatever it has been edited to.
  std::string found_path;

  bool IsFolder() const { return Icon != FileIcon; }
};

// The scan's result: at most one top-level node, the picked folder's.
struct FileTree {
  std::vector<std::unique_ptr<FileTreeNode>> roots;
  // Files the scan left out that are named as forms in another letter case
  // (MAIN.DFM, Main.Dfm): the tree lists ".dfm" alone, the command line
  // takes them all, and a run says so.
  std::size_t unlisted_forms = 0;

  void Clear() {
    roots.clear();
    unlisted_forms = 0;
  }
  bool Empty() const { return roots.empty(); }
};

// Adds what `path` holds under `parent` (nullptr: a top-level node of
// `tree`), depth first: a file named exactly "*.dfm" becomes a leaf; a folder
// becomes a node holding its entries in listing order, and vanishes when no
// form file lies anywhere below it. Every node starts Checked, each folder
// with OpenFolderIcon. A symbolic link to a folder is followed only as a
// top-level `path` (parent nullptr), so that no link can make the scan run
// forever; links to files are listed like files.
//   "/p" holding a.dfm, sub/ (holding s.dfm), z.dfm, b.txt ->
//   "/p" { a.dfm, "/p/sub" { s.dfm }, z.dfm }
void AddPath(FileTree& tree, FileTreeNode* parent, const std::string& path);

// Expands every node at every level.
void ExpandAll(FileTree& tree);

}  // namespace quillgate
