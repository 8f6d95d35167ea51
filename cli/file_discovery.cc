#include "cli/file_discovery.h"

#include <sys/types.h>

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "cli/output.h"
#include "files/folder_scan.h"
#include "platform/file_services.h"

namespace quillgate::cli {
namespace {

// Identifies a folder entry: the folder (device, inode) and the name. Two
// hard links to one file are two entries, each to be converted.
using EntryKey = std::tuple<dev_t, ino_t, std::string>;

std::optional<EntryKey> EntryKeyOf(const std::string& file,
                                   std::map<std::string, PathAttributes>& folders) {
  std::size_t slash = file.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  auto known = folders.find(folder);
  if (known == folders.end()) {
    std::optional<PathAttributes> attributes = ReadPathAttributes(folder);
    if (!attributes) return std::nullopt;
    known = folders.emplace(folder, *attributes).first;
  }
  return EntryKey{known->second.device, known->second.inode, file.substr(slash + 1)};
}

void ReportMissing(const std::string& given) {
  WriteMessage("cannot access '" + given + "': no such file or folder");
}

}  // namespace

std::optional<std::vector<std::string>> FindFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> candidates;
  for (const std::string& given : paths) {
    std::optional<PathAttributes> attributes = ReadPathAttributes(given);
    if (!attributes) {
      ReportMissing(given);
      return std::nullopt;
    }
    if (!attributes->is_folder) {
      candidates.push_back(given);  // a file named on purpose, whatever its extension
      continue;
    }
    FileTree tree;
    AddPath(tree, nullptr, WithoutTrailingSlashes(given));
    if (tree.Empty()) continue;
    for (std::string& file : FormFilePaths(*tree.roots.front())) candidates.push_back(std::move(file));
  }
  // One folder scanned lists each entry once: links to folders are not followed.
  if (paths.size() == 1) return candidates;
  return TakenOnce(std::move(candidates));
}

bool AllPathsExist(const std::vector<std::string>& paths) {
  for (const std::string& given : paths) {
    if (!ReadPathAttributes(given)) {
      ReportMissing(given);
      return false;
    }
  }
  return true;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::vector<std::string> TakenOnce(std::vector<std::string> files) {
  std::vector<std::string> once;
  std::map<std::string, PathAttributes> folders;
  std::set<EntryKey> seen;
  for (std::string& file : files) {
    std::optional<EntryKey> key = EntryKeyOf(file, folders);
    if (key && !seen.insert(std::move(*key)).second) continue;
    once.push_back(std::move(file));
  }
  return once;
}

}  // namespace quillgate::cli
