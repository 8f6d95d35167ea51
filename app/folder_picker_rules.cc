/*
 * Decides where the folder picker opens, whether it asks before creating, and which drive entry is
 * selected for a folder. A confirmed pick runs from ConfirmPickedFolder through ForceDirectories
 * to CreateFolderChain. HoldingRoot can search the list that DriveRoots builds, and compares paths
 * purely as text.
 */
#include "app/folder_picker_rules.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/file_services.h"

namespace quillgate {
namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// `root` is `folder` or lies above it.
bool Holds(const std::string& root, const std::string& folder) {
  // A folder shorter than the root fails this comparison, so the index below stays in range. The
  // prefix alone is not enough: "/mnt/b" also starts "/mnt/bx", where the next character is "x"
  // and no separator. A root such as "/" brings its own separator.
  if (root.empty() || folder.compare(0, root.size(), root) != 0) return false;
  return folder.size() == root.size() || IsSeparator(root.back()) ||
         IsSeparator(folder[root.size()]);
}

}  // namespace

bool OpensAtGivenFolder(const std::string& folder) {
  return std::filesystem::path(folder).is_absolute();
}

bool AsksBeforeCreating(const std::string& name_text) {
  const std::optional<PathAttributes> attributes = ReadPathAttributes(name_text);
  return !attributes || !attributes->is_folder;
}

void ConfirmPickedFolder(std::string& folder, const std::string& name_text) {
  folder = name_text;
  ForceDirectories(folder);
}

void ForceDirectories(const std::string& path) {
  if (path.empty()) throw std::runtime_error(kUnableToCreateDirectory);
  CreateFolderChain(path);
}

std::vector<std::string> DriveRoots(const std::vector<std::string>& mount_points) {
  std::vector<std::string> roots{"/"};
  for (const std::string& root : mount_points) {
    if (!root.empty() && std::find(roots.begin(), roots.end(), root) == roots.end()) {
      roots.push_back(root);
    }
  }
  std::sort(roots.begin(), roots.end());
  return roots;
}

int HoldingRoot(const std::vector<std::string>& roots, const std::string& folder) {
  int holder = -1;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // Testing for -1 first keeps it from being used as an index. For "/mnt/b/x", "/" is taken
    // first, then "/mnt/b" replaces it, as 6 > 1; of equal roots the first stays.
    if (Holds(roots[i], folder) && (holder < 0 || roots[i].size() > roots[holder].size())) {
      holder = static_cast<int>(i);
    }
  }
  return holder;
}

}  // namespace quillgate
