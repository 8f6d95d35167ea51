/*
 * Spreads one toggle in two passes: down over the whole subtree, then up through the parent links,
 * where each folder's state is worked out from its direct children alone.
 */
#include "app/tick_logic.h"

#include <vector>

namespace quillgate {

void ToggleState(FileTreeNode* node, CheckState unchecked, CheckState checked,
                 CheckState partly_checked) {
  if (node == nullptr) return;
  CheckState new_state;
  if (node->State == unchecked) {
    new_state = checked;
  } else if (node->State == checked || node->State == partly_checked) {
    new_state = unchecked;
  } else {
    return;
  }
  // The subtree goes first, because UpdateAncestors reads the node's own new State among its
  // parent's children.
  SetSubtreeState(node, new_state);
  UpdateAncestors(node, new_state, partly_checked);
}

void SetSubtreeState(FileTreeNode* node, CheckState state) {
  // Iterative, so that no folder depth can exhaust the stack.
  std::vector<FileTreeNode*> pending{node};
  while (!pending.empty()) {
    FileTreeNode* current = pending.back();
    pending.pop_back();
    current->State = state;
    for (auto& child : current->children) pending.push_back(child.get());
  }
}

void UpdateAncestors(FileTreeNode* node, CheckState state, CheckState mixed) {
  for (FileTreeNode* parent = node->parent; parent != nullptr; parent = parent->parent) {
    CheckState parent_state = state;
    for (const auto& child : parent->children) {
      // With Unchecked as the new state and one sibling still Checked, the parent becomes
      // PartlyChecked, and that differs from Unchecked again one level up.
      if (child->State != state) {
        parent_state = mixed;
        break;
      }
    }
    parent->State = parent_state;
  }
}

}  // namespace quillgate
