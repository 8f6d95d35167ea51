#include "files/folder_scan.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "files/form_file_batch.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"
#include "platform/file_services.h"

namespace quillgate {
namespace {

std::vector<std::unique_ptr<FileTreeNode>>& SiblingsOf(FileTree& tree, FileTreeNode* parent) {
  return parent != nullptr ? parent->children : tree.roots;
}

FileTreeNode* AddChild(FileTree& tree, FileTreeNode* parent, std::string text, int icon) {
  auto node = std::make_unique<FileTreeNode>();
  node->Text = std::move(text);
  node->State = Checked;
  node->Icon = icon;
  node->SelectedIcon = icon;
  node->parent = parent;
  auto& siblings = SiblingsOf(tree, parent);
  siblings.push_back(std::move(node));
  return siblings.back().get();
}

void CollectPaths(const FileTreeNode& folder, std::vector<std::string>& paths) {
  for (const auto& child : folder.children) {
    if (child->IsFolder()) {
      CollectPaths(*child, paths);
    } else {
      paths.push_back(folder.Text + "/" + child->Text);
    }
  }
}

}  // namespace

namespace {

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
    if (ExtensionOf(name) == kFormFileExtension) AddChild(tree, parent, std::string(name), FileIcon);
    return;
  }

  FileTreeNode* node = AddChild(tree, parent, path, OpenFolderIcon);
  for (const FolderEntry& entry : ListFolder(path)) {
    AddEntry(tree, node, path + "/" + entry.name, entry.kind);
  }
  if (node->children.empty()) SiblingsOf(tree, parent).pop_back();  // it was added last
}

}  // namespace

std::string_view ExtensionOf(std::string_view name) {
  const LeadBytes& lead_bytes = LeadBytesForFileName(name);
  std::size_t i = name.size();  // 1-based position
  while (i >= 1) {
    if (name[i - 1] == '.') {
      if (!IsTrailByte(name, i, lead_bytes)) return name.substr(i - 1);
      i = i >= 2 ? i - 2 : 0;
      continue;
    }
    --i;
  }
  return {};
}

namespace {

void SearchEntry(const std::string& path, EntryKind kind, bool top, const SearchRules& rules,
                 FormFileSearch& found) {
  const std::string_view name = NameOf(path);
  if (kind == EntryKind::kUnknown) {
    std::string failure;
    std::optional<PathAttributes> attributes = ReadPathAttributes(path, &failure);
    if (!attributes) {
      // Only what bears a form file's name is missed; a broken link to
      // anything else is none of ours.
      const std::string_view extension = ExtensionOf(name);
      if (top || IsFormFileExtension(extension, rules.exact_case) ||
          extension == kBackupExtension) {
        found.problems.push_back({path, failure});
      }
      return;
    }
    if (attributes->is_folder && attributes->is_link && !top) return;
    kind = attributes->is_folder ? EntryKind::kFolder : EntryKind::kFile;
  }
  if (kind == EntryKind::kFile) {
    const std::string_view extension = ExtensionOf(name);
    if (top || IsFormFileExtension(extension, rules.exact_case)) {
      found.forms.push_back(path);
    } else if (extension == kBackupExtension) {
      found.backups.push_back(path);
    } else if (IsTemporaryTextName(std::string(name))) {
      found.temporaries.push_back(path);
    }
    return;
  }
  std::string failure;
  std::vector<FolderEntry> entries = ListFolder(path, &failure);
  if (!failure.empty()) found.problems.push_back({path, failure});
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& entry : entries) {
    SearchEntry(path + "/" + entry.name, entry.kind, false, rules, found);
  }
}

}  // namespace

void SearchFormFiles(const std::string& path, FormFileSearch& found, const SearchRules& rules) {
  SearchEntry(path, EntryKind::kUnknown, true, rules, found);
}

bool IsFormFileExtension(std::string_view extension, bool exact_case) {
  constexpr std::string_view form = kFormFileExtension;
  if (exact_case || extension.size() != form.size()) return extension == form;
  for (std::size_t i = 0; i < form.size(); ++i) {
    // ASCII letters only: a locale's case rules have no say in a file name.
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != form[i]) return false;
  }
  return true;
}

void AddPath(FileTree& tree, FileTreeNode* parent, const std::string& path) {
  AddEntry(tree, parent, path, EntryKind::kUnknown);
}

void ExpandAll(FileTree& tree) {
  auto expand = [](auto& self, FileTreeNode& node) -> void {
    node.Expanded = true;
    for (auto& child : node.children) self(self, *child);
  };
  for (auto& root : tree.roots) expand(expand, *root);
}

std::vector<std::string> FormFilePaths(const FileTreeNode& node) {
  std::vector<std::string> paths;
  if (node.IsFolder()) {
    CollectPaths(node, paths);
  } else if (node.parent != nullptr) {
    paths.push_back(node.parent->Text + "/" + node.Text);
  }
  return paths;
}

}  // namespace quillgate
