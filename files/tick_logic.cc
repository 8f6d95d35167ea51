/*
 * Keeps three-state ticks consistent in a tree: a toggle sets the node's whole subtree, then works
 * out each ancestor again from its children.
 */
#include "files/tick_logic.h"

#include <vector>

namespace quillgate {

void ToggleState(FileTreeNode* node) {
  if (node == nullptr) return;
  // A PartlyChecked node becomes Unchecked, as a Checked one does.
  const CheckState new_state = node->State == Unchecked ? Checked : Unchecked;
  SetSubtreeState(node, new_state);
  UpdateAncestors(node, new_state);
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

void UpdateAncestors(FileTreeNode* node, CheckState state) {
  // Goes bottom up, because each parent's new state is read at the next level.
  for (FileTreeNode* parent = node->parent; parent != nullptr; parent = parent->parent) {
    CheckState parent_state = state;
    for (const auto& child : parent->children) {
      // A PartlyChecked child differs too, so partial ticks carry upwards.
      if (child->State != state) {
        parent_state = PartlyChecked;
        break;
      }
    }
    parent->State = parent_state;
  }
}

}  // namespace quillgate
