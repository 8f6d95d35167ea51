// The three-state ticks of the file tree. Plain data, no window: the tree
// view only draws FileTreeNode::State.
//
// After every change through ToggleState a file node is ticked or unticked,
// and a folder node is ticked when all its children are, unticked when none
// are, and partly ticked otherwise.
#pragma once

#include "app/file_tree.h"

namespace quillgate {

// Toggles `node` (nothing when it is null) with its subtree, then recomputes
// its ancestors. The callers pass the three states in this order (Unchecked,
// Checked, PartlyChecked):
//   unchecked -> checked; checked -> unchecked; partly -> unchecked
void ToggleState(FileTreeNode* node, CheckState unchecked, CheckState checked,
                 CheckState partly_checked);

// Sets `state` on `node` and on every node below it.
void SetSubtreeState(FileTreeNode* node, CheckState state);

// Sets each ancestor of `node`, nearest first up to the top node, to `state`
// when all its children have `state`, else to `mixed`. Only the new state of
// the toggled node is compared with, so a folder whose children are all
// `mixed` becomes `mixed`.
void UpdateAncestors(FileTreeNode* node, CheckState state, CheckState mixed);

}  // namespace quillgate
