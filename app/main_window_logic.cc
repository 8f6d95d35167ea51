/*
 * Turns what the user does into changes on the one tree: clicks and keys both end in ToggleTick,
 * which leaves the spreading of ticks to ToggleState, while a confirmed pick empties the tree and
 * fills it again between the listener's two calls. Convert only reads that tree and gathers the
 * texts of the run.
 */
#include "app/main_window_logic.h"

#include "app/conversion_run.h"
#include "app/tick_logic.h"
#include "platform/file_services.h"

namespace quillgate {
namespace {

class ShapeChange {
 public:
  explicit ShapeChange(TreeShapeListener& listener) : listener_(listener) {
    listener_.TreeReplacing();
  }
  // Sent from the destructor, so the listener also gets its second call when AddPath throws
  // halfway through a scan.
  ~ShapeChange() { listener_.TreeReplaced(); }
  ShapeChange(const ShapeChange&) = delete;
  ShapeChange& operator=(const ShapeChange&) = delete;

 private:
  TreeShapeListener& listener_;
};

}  // namespace

bool MainWindowLogic::OpenFolder(const FolderPicker& pick_folder, TreeShapeListener& listener) {
  if (LastFolder.empty()) LastFolder = CurrentWorkingFolder();
  if (!pick_folder(LastFolder)) return false;
  // Comes after the pick, so Cancel or a throwing picker sends no notice, and before Clear, while
  // the nodes still exist.
  ShapeChange change(listener);
  tree_.Clear();
  AddPath(tree_, nullptr, LastFolder);
  ExpandAll(tree_);
  return true;
}

bool MainWindowLogic::ToggleTick(FileTreeNode* node) {
  if (node == nullptr) return false;
  ToggleState(node, Unchecked, Checked, PartlyChecked);
  return true;
}

FileTreeNode* MainWindowLogic::ClickStateIcon(FileTreeNode* clicked) {
  return ToggleTick(clicked) ? clicked : nullptr;
}

bool MainWindowLogic::KeyDown(int key, FileTreeNode* selected) {
  return key == kSpaceKey && ToggleTick(selected);
}

bool MainWindowLogic::MayCollapse(const FileTreeNode& node) { return node.State == Unchecked; }

void MainWindowLogic::ShowExpanded(FileTreeNode& node, bool expanded) {
  node.Expanded = expanded;
  if (node.Icon == ClosedFolderIcon || node.Icon == OpenFolderIcon) {
    node.Icon = expanded ? OpenFolderIcon : ClosedFolderIcon;
  }
  // Copied for files too, so selecting a node never changes its picture.
  node.SelectedIcon = node.Icon;
}

std::string UnlistedFormsText(std::size_t count) {
  if (count == 1) return "1 form named .DFM is not listed; the command line converts it.";
  return std::to_string(count) + " forms named .DFM are not listed; the command line converts them.";
}

ConversionSummary MainWindowLogic::Convert(bool keep_backups, const RunWaitView& wait_view) const {
  ConversionRun run(keep_backups, wait_view);
  run.Run(tree_);
  // The values fill the struct by position; as all five members are strings, a swapped pair would
  // still compile.
  return {run.Summary(), run.LossNote(), run.ConvertedButNote(), run.FailureNote(),
          tree_.unlisted_forms > 0 ? UnlistedFormsText(tree_.unlisted_forms) : std::string()};
}

}  // namespace quillgate
