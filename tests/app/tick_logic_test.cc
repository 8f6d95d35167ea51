// The rules of the three-state ticks, as a table over one small tree.
#include "app/tick_logic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillgate {
namespace {

// top { a, sub { b, c, deep { e } }, d }. The nodes in that order are
// written as one letter each: U(nchecked), C(hecked), P(artly checked).
class TickTree {
 public:
  // The order of these calls fixes which letter stands for which node, parents before their
  // children. Adding or moving a call changes the meaning of every string in the case table.
  TickTree() {
    top_ = Add(nullptr, "top", true);
    Add(top_, "a", false);
    FileTreeNode* sub = Add(top_, "sub", true);
    Add(sub, "b", false);
    Add(sub, "c", false);
    FileTreeNode* deep = Add(sub, "deep", true);
    Add(deep, "e", false);
    Add(top_, "d", false);
  }

  // An unknown text gives null, which ToggleState takes as no node, so a misspelt name in a case
  // shows up as an unchanged tree.
  FileTreeNode* Node(const std::string& text) const {
    for (FileTreeNode* node : order_) {
      if (node->Text == text) return node;
    }
    return nullptr;
  }

  // Writes the states directly, without passing ticks up or down, so a case can start from any
  // mixture. It needs one letter for each of the eight nodes, and a letter other than U or C
  // counts as partly checked.
  void Set(const std::string& letters) {
    for (std::size_t i = 0; i < order_.size(); ++i) {
      order_[i]->State = letters[i] == 'U' ? Unchecked : letters[i] == 'C' ? Checked : PartlyChecked;
    }
  }

  std::string Letters() const {
    std::string letters;
    for (const FileTreeNode* node : order_) {
      letters += node->State == Unchecked ? 'U' : node->State == Checked ? 'C' : 'P';
    }
    return letters;
  }

 private:
  FileTreeNode* Add(FileTreeNode* parent, const std::string& text, bool folder) {
    auto node = std::make_unique<FileTreeNode>();
    node->Text = text;
    node->Icon = folder ? OpenFolderIcon : FileIcon;
    node->parent = parent;
    // Taken before the move, which leaves the unique_ptr null. The node itself stays in place, so
    // this pointer remains valid in the list.
    FileTreeNode* raw = node.get();
    if (parent != nullptr) {
      parent->children.push_back(std::move(node));
    } else {
      root_ = std::move(node);
    }
    order_.push_back(raw);
    return raw;
  }

  std::unique_ptr<FileTreeNode> root_;
  FileTreeNode* top_ = nullptr;
  // Does not own the nodes: root_ holds the top one, and each parent holds its children.
  std::vector<FileTreeNode*> order_;
};

TEST(TickLogicTest, ToggleRules) {
  struct Case {
    const char* what;
    const char* before;  // top a sub b c deep e d
    const char* toggled;
    const char* after;
  };
  // In the first case b becomes U, so sub and top hold mixed ticks and become P, while deep and e
  // are not above b and stay C. A partly ticked folder toggles to unticked, not to ticked.
  const Case cases[] = {
      {"a checked file unticks; its folders become partly ticked", "CCCCCCCC", "b", "PCPUCCCC"},
      {"an unchecked file ticks; its folders follow when all are ticked", "PCPUCCCC", "b", "CCCCCCCC"},
      {"the last ticked file of a folder unticks it", "PCPUCUUC", "c", "PCUUUUUC"},
      {"the last ticked child of the top node unticks it", "PUUUUUUC", "d", "UUUUUUUU"},
      {"a deep file reaches every ancestor", "CCCCCCCC", "e", "PCPCCUUC"},
      {"a folder with a partly ticked child stays partly ticked", "PCPUCCCC", "a", "PUPUCCCC"},
      {"a partly ticked folder unticks with its whole subtree", "PCPUCCCC", "sub", "PCUUUUUC"},
      {"an unticked folder ticks with its whole subtree", "PCUUUUUC", "sub", "CCCCCCCC"},
      {"the top node unticks everything", "CCCCCCCC", "top", "UUUUUUUU"},
      {"a partly ticked top node unticks everything", "PUPCUCCC", "top", "UUUUUUUU"},
      {"an unticked top node ticks everything", "UUUUUUUU", "top", "CCCCCCCC"},
  };
  for (const Case& c : cases) {
    TickTree tree;
    tree.Set(c.before);
    ToggleState(tree.Node(c.toggled), Unchecked, Checked, PartlyChecked);
    EXPECT_EQ(c.after, tree.Letters()) << c.what;
  }
}

TEST(TickLogicTest, NoNodeChangesNothing) {
  TickTree tree;
  // A mixed start, so that a change in either direction would show.
  tree.Set("PCPUCCCC");
  ToggleState(nullptr, Unchecked, Checked, PartlyChecked);
  EXPECT_EQ("PCPUCCCC", tree.Letters());
}

TEST(TickLogicTest, NodesStartChecked) { EXPECT_EQ(Checked, FileTreeNode().State); }

}  // namespace
}  // namespace quillgate
