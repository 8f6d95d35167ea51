#include "app/file_tree.h"

#include <optional>
#include <string_view>

#include "files/folder_scan.h"
#include "files/uEncConv.h"
#include "platform/file_services.h"

namespace quillgate {
namespace {

std::vector<std::unique_ptr<FileTreeNode>>& SiblingsOf(FileTree& tree, FileTreeNode* parent) {
  return parent != nullptr ? parent->children : tree.roots;
}

FileTreeNode* AddChild(FileTree& tree, FileTreeNode* parent, std::string text,
                       const std::string& path, int icon) {
  auto node = std::make_unique<FileTreeNode>();
  node->Text = std::move(text);
  node->found_path = path;
  node->State = Checked;
  node->Icon = icon;
  node->SelectedIcon = icon;
  node->parent = parent;
  auto& siblings = SiblingsOf(tree, parent);
  siblings.push_back(std::move(node));
  return siblings.back().get();
}

// AddPath for a path whose kind the listing may already tell, which spares
// reading the attributes of every file in a large tree.
void AddEntry(FileTree& tree, FileTreeNode* parent, const std::string& path, EntryKind kind) {
  if (kind == EntryKind::kUnknown) {
    std::optional<PathAttributes> attributes = ReadPathAttributes(path);
    if (!attributes) return;
    // A link to a folder could lead back above itself; only the folder the
    // scan starts at may be reached through one.
    if (attributes->is_folder && attributes->is_link && parent != nullptr) return;
    kind = attributes->is_folder ? EntryKind::kFolder : EntryKind::kFile;
  }
  if (kind == EntryKind::kFile) {
    std::string_view name = NameOf(path);
    const std::string_view extension = ExtensionOf(name);
    if (extension == kFormFileExtension) {
      AddChild(tree, parent, std::string(name), path, FileIcon);
    } else if (IsFormFileExtension(extension, false)) {
      ++tree.unlisted_forms;
    }
    return;
  }

  FileTreeNode* node = AddChild(tree, parent, path, path, OpenFolderIcon);
  for (const FolderEntry& entry : ListFolder(path)) {
    AddEntry(tree, node, path + kPathSeparator + entry.name, entry.kind);
  }
  if (node->children.empty()) SiblingsOf(tree, parent).pop_back();  // it was added last
}

}  // namespace

void AddPath(FileTree& tree, FileTreeNode* parent, const std::string& path) {
  AddEntry(tree, parent, path, EntryKind::kUnknown);
}

void ExpandAll(FileTree& tree) {
  // Iterative, so that no folder depth can exhaust the stack.
  std::vector<FileTreeNode*> pending;
  for (auto& root : tree.roots) pending.push_back(root.get());
  while (!pending.empty()) {
    FileTreeNode* node = pending.back();
    pending.pop_back();
    node->Expanded = true;
    for (auto& child : node->children) pending.push_back(child.get());
  }
}

}  // namespace quillgate
