/*
 * Turns the PATHs given to a command into the files to work on, and words what the user must hear
 * about the rest. FindFiles checks every PATH, searches each in turn and sorts the finds into
 * forms, leftovers and problems; ReportLeftoversAndProblems then takes that result, examines each
 * leftover and writes the lines that BackupLine and ProblemLine build. LeaveOutMissingListed has
 * to run before FindFiles, which gives up when any name does not exist. Messages depend on errno
 * as ReadPathAttributes left it, so no other call may come between the two.
 */
#include "cli/file_discovery.h"

#include <cerrno>
#include <filesystem>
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

// The key rests on the folder's identity, not its spelling, so two ways of writing one folder give
// equal keys. `folders` keeps the attributes by spelling, so a folder with many files is read
// once. A folder that cannot be read gives no key and is not remembered; the next file in it tries
// again.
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

// Why `given` cannot be used, in the system's words but for a name that
// is simply not there, and a link that leads nowhere, which is there.
void ReportMissing(const std::string& given, int error, const std::string& reason) {
  std::string why = reason;
  if (error == ENOENT || why.empty()) {
    std::error_code ignored;
    // symlink_status looks at the link itself, not its target, so a dangling link is told from a
    // name that is not there. The error_code overload keeps a failure here from throwing.
    why = std::filesystem::is_symlink(std::filesystem::symlink_status(given, ignored))
              ? "a symbolic link that leads nowhere"
              : "no such file or folder";
  }
  WriteMessage("cannot access '" + given + "': " + why);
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
    for (std::string& file : search.backups) found.leftovers.push_back(std::move(file));
    for (std::string& file : search.temporaries) found.leftovers.push_back(std::move(file));
    for (FormFileSearch::Problem& problem : search.problems) found.problems.push_back(std::move(problem));
  }
  found.leftovers = LeftOvers(std::move(found.leftovers));
  // One folder searched lists each entry once: links to folders are not
  // followed.
  found.forms = paths.size() == 1 ? std::move(candidates) : TakenOnce(std::move(candidates));
  return found;
}

// A kept backup returns "" and fills `kept_line`; a gone one returns "" and leaves `kept_line` as
// it was; the others return their line. The caller must therefore pass an empty string to tell
// kept from gone, and with a null `kept_line` the two look the same.
std::string BackupLine(const std::string& backup, const BackupState& state,
                       std::string* kept_line) {
  using Kind = BackupState::Kind;
  const std::string& form = state.form;
  // A text form's backup (.txtdfm) holds its text as it was before a rewrite.
  const bool text_backup = ExtensionOf(NameOf(backup)) == kTextBackupExtension;
  const std::string what = text_backup ? "the earlier text" : "the binary form file";
  switch (state.kind) {
    case Kind::kFormMissing:
      return form + ": missing; " + (text_backup ? "its earlier text" : "its binary form file") +
             " is " + backup + "; quillgate-cli restore puts it back";
    case Kind::kLossy:
      // Which code page the conversion used cannot always be told: every
      // one that lacks the characters lost gives the same text.
      return backup + ": " + what + " of " + form + ", kept because its conversion lost "
             "characters, is the only copy without loss; quillgate-cli restore " + form +
             " puts it back, to be converted again with --codepage N or --to utf8";
    case Kind::kFormBinary:
      return backup + ": an older binary form file of " + form + ", which is a binary form file "
             "again; delete " + backup + " before " + form + " is converted";
    case Kind::kNotBinary:
      return backup + ": named as a backup, but not a " + (text_backup ? "form file" : "binary form file") +
             "; left as it is";
    case Kind::kUnknown:
      return backup + ": " + state.reason;
    case Kind::kExact:
    case Kind::kDropped:
      if (kept_line != nullptr) {
        *kept_line = backup + ": " + what + " of " + form + ", kept; " + form +
                     (text_backup ? " is exactly its rewrite" : " is its exact text") +
                     ", and quillgate-cli prune drops it";
      }
      return {};
    case Kind::kFormChanged:
      if (kept_line != nullptr) {
        // A code page of 1252 gives "prune --codepage 1252 drops it". With 0 there is no page to
        // name, and the line only says that the form was changed.
        const std::string code_page = std::to_string(state.code_page);
        *kept_line = backup + ": " + what + " of " + form + ", kept; " + form +
                     (state.code_page != 0
                          ? " is its exact text in code page " + code_page +
                                ", and quillgate-cli prune --codepage " + code_page + " drops it"
                          : " was changed since its conversion");
      }
      return {};
    case Kind::kGone:
      return {};
  }
  return {};
}

// `trouble` is raised but never cleared, so the order of the leftovers does not affect the result.
// Kept backups are counted even when they are not named.
LeftoverReport ReportLeftoversAndProblems(const FoundFiles& found, bool verbose, bool strict) {
  LeftoverReport report;
  for (const std::string& file : found.leftovers) {
    if (IsTemporaryTextName(std::string(NameOf(file)))) {
      // Only a text of ours is restore's to remove; another file of that
      // name is named for what it is.
      bool only_copy = false;
      if (const std::string not_ours = NotOurHiddenText(file, &only_copy); !not_ours.empty()) {
        WriteMessage(not_ours);
        report.trouble = report.trouble || only_copy;
        continue;
      }
      WriteMessage(file + ": the text of an interrupted conversion; quillgate-cli restore removes it");
      report.trouble = true;
      continue;
    }
    const BackupState state = ExamineBackup(file);
    // When the backup is gone by now, both strings stay empty and the file passes without a line
    // or a count.
    std::string kept;
    const std::string line = BackupLine(file, state, &kept);
    if (!line.empty()) {
      WriteMessage(line);
      // A file that only bears a backup's name holds no form.
      if (state.kind != BackupState::Kind::kNotBinary) report.trouble = true;
    } else if (!kept.empty()) {
      ++report.kept;
      if (verbose || strict) WriteMessage(kept);
      if (strict) report.trouble = true;
    }
  }
  for (const FormFileSearch::Problem& problem : found.problems) WriteMessage(ProblemLine(problem));
  if (!found.problems.empty()) report.trouble = true;
  return report;
}

std::string ProblemLine(const FormFileSearch::Problem& problem) {
  // A folder that could not be listed, or a name in one that leads nowhere.
  std::optional<PathAttributes> attributes = ReadPathAttributes(problem.path);
  // errno is tested only after a failed read, since a successful one need not set it.
  if (!attributes && errno == ENOENT) {
    std::error_code ignored;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(problem.path, ignored))) {
      return problem.path + ": cannot be read: a symbolic link that leads nowhere";
    }
  }
  const bool folder = attributes && attributes->is_folder;
  return problem.path + (folder ? ": cannot be searched: " : ": cannot be read: ") + problem.reason;
}

bool AllPathsExist(const std::vector<std::string>& paths) {
  for (const std::string& given : paths) {
    std::string reason;
    if (!ReadPathAttributes(given, &reason)) {
      ReportMissing(given, errno, reason);
      return false;
    }
  }
  return true;
}

// A PATH that did not come from a list stays even when it is missing, and AllPathsExist refuses it
// later. Both vectors are rebuilt together so that an index means the same name in each: paths {a,
// b, c} with listed {false, true, true} and b missing become {a, c} and {false, true}.
bool LeaveOutMissingListed(Options& options) {
  bool missing = false;
  std::vector<std::string> kept;
  std::vector<bool> kept_listed;
  for (std::size_t i = 0; i < options.paths.size(); ++i) {
    // `listed` may be shorter than `paths`; names past its end count as not listed.
    const bool listed = i < options.listed.size() && options.listed[i];
    if (listed) {
      std::string reason;
      if (!ReadPathAttributes(options.paths[i], &reason)) {
        ReportMissing(options.paths[i], errno, reason);
        missing = true;
        continue;
      }
    }
    kept.push_back(std::move(options.paths[i]));
    kept_listed.push_back(listed);
  }
  options.paths = std::move(kept);
  options.listed = std::move(kept_listed);
  return missing;
}

// The size test keeps the root: "///" ends as "/", and an empty path stays empty.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The first occurrence stays. For "src src/a.dfm", with a.dfm and b.dfm in src, the input is a, b,
// a; the third key is already in `seen`, which leaves a, b.
std::vector<std::string> TakenOnce(std::vector<std::string> files) {
  std::vector<std::string> once;
  std::map<std::string, PathAttributes> folders;
  std::set<EntryKey> seen;
  for (std::string& file : files) {
    std::optional<EntryKey> key = EntryKeyOf(file, folders);
    // A file without a key is kept: nothing proves it a duplicate, and dropping it would silently
    // leave out a form.
    if (key && !seen.insert(std::move(*key)).second) continue;
    once.push_back(std::move(file));
  }
  return once;
}

}  // namespace quillgate::cli
