// What the main window does besides drawing: it owns the tree of folders
// and form files and LastFolder, and carries out Open File, the ticks, the
// opening and closing of folders, and Convert. A window forwards its events
// here and shows the result; tests drive it with no window at all.
#pragma once

#include <functional>
#include <string>

#include "app/conversion_run.h"
#include "app/file_tree.h"

namespace quillgate {

// The folder picker: opens at `folder`; true when the user confirmed one,
// `folder` then holding the picked folder's text; false on Cancel, `folder`
// unchanged. May raise (see ConfirmPickedFolder).
using FolderPicker = std::function<bool(std::string& folder)>;

// Told around each change of the tree's shape, so that a view that holds
// references into the nodes lets go of them before the nodes go, and shows
// the new tree after. TreeReplaced comes on every way out, an error's too.
class TreeShapeListener {
 public:
  virtual void TreeReplacing() = 0;
  virtual void TreeReplaced() = 0;

 protected:
  ~TreeShapeListener() = default;
};

// Texts for the boxes that end a conversion run.
struct ConversionSummary {
  // The summary (SummaryText), shown in any case.
  std::string summary;
  // The note on lost characters (LossReportText), shown after the summary;
  // empty when there is none to show.
  std::string loss_note;
  // The note naming converted files that leave something behind
  // (ConvertedButReportText), shown after the loss note; empty when there
  // is none to show.
  std::string converted_but_note;
  // The note naming the files that failed (FailureReportText), shown last;
  // empty when there is none to show.
  std::string failure_note;
  // The note on forms the tree does not list (UnlistedFormsText), shown
  // after the others; empty when the scan left none out.
  std::string unlisted_note;
};

// What a run says of the forms that the tree leaves out for their letter
// case, which stay as they were:
//   3 -> "3 forms named .DFM are not listed; the command line converts them."
std::string UnlistedFormsText(std::size_t count);

class MainWindowLogic {
 public:
  // The virtual key code of the space bar, the same in every toolkit.
  static constexpr int kSpaceKey = 32;

  // The folder Open File starts at; empty until the first Open File.
  std::string LastFolder;

  FileTree& Tree() { return tree_; }
  const FileTree& Tree() const { return tree_; }

  // Open File: LastFolder becomes the working folder when it is empty, and
  // the picker opens there. On a confirmed pick the tree is replaced by the
  // scan of the picked folder (AddPath), every node ticked and expanded, and
  // true comes back: the view then shows the whole tree expanded. Cancel
  // changes nothing and gives false. An error of the picker leaves the tree
  // as it was; one of the scan leaves the nodes added until then, not
  // expanded.
  bool OpenFolder(const FolderPicker& pick_folder, TreeShapeListener& listener);

  // Toggles `node` (nothing when null) with its subtree, then its
  // ancestors. True when there was a node to toggle, so the view has ticks
  // to redraw.
  bool ToggleTick(FileTreeNode* node);

  // A click on the state icon of `clicked`, the node whose box lies under
  // the pointer: that node is toggled as ToggleTick does, whichever node the
  // view has selected, since tree views differ in whether a press on a state
  // icon selects (the system's under Wine does not). Gives the node the view
  // selects then, `clicked`, so that the space bar goes on with the box just
  // clicked; null, nothing toggled, when there is no node.
  FileTreeNode* ClickStateIcon(FileTreeNode* clicked);

  // A key going down in the tree: the space bar toggles `selected` as
  // ToggleTick does, whatever modifier is held and at every auto-repeat.
  // Any other key does nothing. True when a node was toggled.
  bool KeyDown(int key, FileTreeNode* selected);

  // Whether `node` may collapse: only while it is Unchecked, so that a
  // folder holding ticked files stays open to the eye.
  static bool MayCollapse(const FileTreeNode& node);

  // Records that `node` was expanded or collapsed; a folder then shows
  // OpenFolderIcon or ClosedFolderIcon, a file keeps FileIcon.
  static void ShowExpanded(FileTreeNode& node, bool expanded);

  // Convert: one ConversionRun over the tree, on the calling thread, with
  // `keep_backups` the state of "Keep Backup" and `wait_view` told of waits
  // for forms that other programs hold; the texts to show after it.
  // Raises what ConversionRun::Run raises; then no summary is to be shown.
  // The tree is left as it was.
  ConversionSummary Convert(bool keep_backups, const RunWaitView& wait_view = {}) const;

 private:
  FileTree tree_;
};

}  // namespace quillgate
