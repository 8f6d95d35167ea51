#include "cli/file_discovery.h"

#include <cerrno>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "cli/output.h"
#include "files/folder_scan.h"
#include "files/form_file_batch.h"
#include "files/form_names.h"
#include "platform/file_services.h"

namespace quillgate::cli {
namespace {

// Identifies a folder entry: the folder (device, inode) and the name. Two
// hard links to one file are two entries, each to be converted.
using EntryKey = std::tuple<DeviceId, InodeId, std::string>;

std::optional<EntryKey> EntryKeyOf(const std::string& file,
                                   std::map<std::string, PathAttributes>& folders) {
  const std::string folder = FolderOf(file);
  auto known = folders.find(folder);
  if (known == folders.end()) {
    std::optional<PathAttributes> attributes = ReadPathAttributes(folder);
    if (!attributes) return std::nullopt;
    known = folders.emplace(folder, *attributes).first;
  }
  return EntryKey{known->second.device, known->second.inode, std::string(NameOf(file))};
}

// What is missing is said in our words; any other reason in the system's
// (a folder without access, a name it cannot take).
void ReportMissing(const std::string& given, const std::string& reason) {
  WriteMessage("cannot access '" + given + "': " +
               (errno == ENOENT || errno == ENOTDIR || reason.empty() ? std::string("no such file or folder") : reason));
}

}  // namespace

std::optional<FoundFiles> FindFiles(const std::vector<std::string>& paths, bool exact_case) {
  if (!AllPathsExist(paths)) return std::nullopt;
  FoundFiles found;
  std::vector<std::string> candidates;
  for (const std::string& given : paths) {
    FormFileSearch search;
    SearchFormFiles(WithFileNameAsStored(WithoutTrailingSlashes(given)), search,
                    SearchRules{exact_case});
    for (std::string& file : search.forms) candidates.push_back(std::move(file));
    for (std::string& file : search.backups) {
      // A conversion at work holds its form, and so its backup, locked.
      if (!HeldByAnotherProcess(file)) found.leftovers.push_back(std::move(file));
    }
    for (std::string& file : search.temporaries) {
      if (!HeldByAnotherProcess(file)) found.leftovers.push_back(std::move(file));
    }
    for (FormFileSearch::Problem& problem : search.problems) found.problems.push_back(std::move(problem));
  }
  // One folder searched lists each entry once: links to folders are not
  // followed.
  found.forms = paths.size() == 1 ? std::move(candidates) : TakenOnce(std::move(candidates));
  return found;
}

bool ReportLeftoversAndProblems(const FoundFiles& found) {
  for (const std::string& file : found.leftovers) {
    if (IsTemporaryTextName(std::string(NameOf(file)))) {
      WriteMessage(file + ": the text of an interrupted conversion; quillgate-cli restore removes it");
    } else {
      WriteMessage(file + ": a binary form file kept from an earlier conversion; quillgate-cli "
                          "restore puts it back in place of its form");
    }
  }
  for (const FormFileSearch::Problem& problem : found.problems) WriteMessage(ProblemLine(problem));
  return !found.leftovers.empty() || !found.problems.empty();
}

std::string ProblemLine(const FormFileSearch::Problem& problem) {
  // A folder that could not be listed, or a name in one that leads nowhere.
  std::optional<PathAttributes> attributes = ReadPathAttributes(problem.path);
  const bool folder = attributes && attributes->is_folder;
  return problem.path + (folder ? ": cannot be searched: " : ": cannot be read: ") + problem.reason;
}

bool AllPathsExist(const std::vector<std::string>& paths) {
  for (const std::string& given : paths) {
    std::string reason;
    if (!ReadPathAttributes(given, &reason)) {
      ReportMissing(given, reason);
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
