// quillgate-cli restore: conversions undone from their backups, and what an
// interrupted conversion left behind put right (files/interrupted_update.h).
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/file_discovery.h"
#include "cli/options.h"
#include "cli/output.h"
#include "files/backup_names.h"
#include "files/form_file_batch.h"
#include "files/folder_scan.h"
#include "files/form_names.h"
#include "files/interrupted_update.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"
#include "platform/file_services.h"

namespace quillgate::cli {
namespace {

// A backup to work on, and the form it goes back to: named on the command
// line, or, when empty, told by what lies beside it (FormOfBackup).
struct BackupToDo {
  std::string backup;
  std::string form;
};

// What restore works on, found below the PATHs.
struct Found {
  std::vector<BackupToDo> backups;
  std::vector<std::string> temporaries;
  // Lines for standard error, each a failure: what could not be searched.
  std::vector<std::string> complaints;
  // Forms named that have no backup, or whose backup name holds another
  // form's backup: a failure for restore, nothing to do for prune.
  std::vector<std::string> no_backup;
};

// A file named on purpose: a backup, a hidden text, or a form, whatever its
// extension (as convert takes a form named), whose backup is wanted.
void TakeNamedFile(const std::string& path, Found& found) {
  const std::string_view name = NameOf(path);
  if (ExtensionOf(name) == kBackupExtension || ExtensionOf(name) == kTextBackupExtension) {
    found.backups.push_back({path, {}});
  } else if (IsTemporaryTextName(std::string(name))) {
    found.temporaries.push_back(path);
  } else {
    std::string why;
    const std::string backup = BackupOfForm(path, &why);
    if (backup.empty()) {
      found.no_backup.push_back(why);
    } else {
      found.backups.push_back({backup, path});
    }
  }
}

Found FindWork(const std::vector<std::string>& paths, bool exact_case) {
  Found found;
  for (const std::string& given : paths) {
    std::optional<PathAttributes> attributes = ReadPathAttributes(given);
    if (attributes && !attributes->is_folder) {
      TakeNamedFile(WithFileNameAsStored(given), found);
      continue;
    }
    FormFileSearch search;
    SearchFormFiles(WithoutTrailingSlashes(given), search, SearchRules{exact_case});
    for (const std::string& backup : search.backups) found.backups.push_back({backup, {}});
    found.temporaries.insert(found.temporaries.end(), search.temporaries.begin(),
                             search.temporaries.end());
    for (const FormFileSearch::Problem& problem : search.problems) {
      found.complaints.push_back(ProblemLine(problem));
    }
  }
  // Overlapping PATHs reach a file twice; a second take would find it gone.
  // TakenOnce keeps the first of each in order: the others are left out.
  if (paths.size() > 1) {
    std::vector<std::string> backups;
    for (const BackupToDo& todo : found.backups) backups.push_back(todo.backup);
    backups = TakenOnce(std::move(backups));
    std::vector<BackupToDo> once;
    std::size_t next = 0;
    for (BackupToDo& todo : found.backups) {
      if (next < backups.size() && backups[next] == todo.backup) {
        once.push_back(std::move(todo));
        ++next;
      }
    }
    found.backups = std::move(once);
    found.temporaries = TakenOnce(std::move(found.temporaries));
  }
  return found;
}

class Restorer {
 public:
  void Backup(const BackupToDo& todo) { Take(RestoreBackup(todo.backup, todo.form), todo.backup); }
  void Temporary(const std::string& temporary) { Take(RemoveHiddenText(temporary), temporary); }
  void Failed(const std::string& line) {
    WriteMessage(line);
    ++not_restored_;
  }
  // Flushes the folders of the restored forms, so that after a power cut
  // they are found under their names, and prints the counts.
  int Finish();

 private:
  void Take(const RepairReport& report, const std::string& file) {
    switch (report.outcome) {
      case RepairReport::Outcome::kRestored:
        WriteShownLine("restored " + report.form + " from " + file);
        folders_.insert(FolderOf(report.form));
        ++restored_;
        break;
      case RepairReport::Outcome::kRemoved:
        WriteShownLine("removed " + file + ", left by an interrupted conversion");
        ++removed_;
        break;
      case RepairReport::Outcome::kGone:
        break;
      case RepairReport::Outcome::kLeft:
        Failed(report.line);
        break;
    }
  }

  std::size_t restored_ = 0;
  std::size_t not_restored_ = 0;
  std::size_t removed_ = 0;  // hidden texts of interrupted conversions
  std::set<std::string> folders_;
};

int Restorer::Finish() {
  bool flushed = true;
  const std::vector<std::string> folders(folders_.begin(), folders_.end());
  const std::vector<std::string> failures = SyncFolderEntries(folders);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!failures[i].empty()) {
      WriteMessage("cannot make sure that the forms restored in " + folders[i] +
                   " are on disk: " + failures[i]);
      flushed = false;
    }
  }
  WriteLine(stdout, std::to_string(restored_) + " restored, " + std::to_string(not_restored_) +
                        " not restored" +
                        (removed_ == 0 ? ""
                                       : ", " + std::to_string(removed_) +
                                             (removed_ == 1 ? " hidden text" : " hidden texts") +
                                             " removed"));
  return not_restored_ == 0 && flushed ? kExitOk : kExitFailed;
}

// The line that says why a run found nothing to restore: after a default
// convert there is nothing left to find, and that is by design.
constexpr char kNothingFound[] =
    "no backups under the PATHs: convert deletes each backup once its text is on disk, unless "
    "--keep-backup is given (or characters were lost), so its conversions are complete and "
    "cannot be undone from here";

// restore --dry-run: what restore would do, told by examining each backup
// as convert and prune do; nothing is moved or removed.
int RestoreDryRun(const Found& found) {
  std::size_t would = 0;
  std::size_t would_not = 0;
  std::size_t would_remove = 0;  // hidden texts
  const auto not_restored = [&](const std::string& line) {
    WriteMessage(line);
    ++would_not;
  };
  for (const BackupToDo& todo : found.backups) {
    const BackupState state = ExamineBackup(todo.backup, false, todo.form);
    using Kind = BackupState::Kind;
    switch (state.kind) {
      case Kind::kFormMissing:
      case Kind::kExact:
      case Kind::kLossy:
        WriteShownLine("would restore " + state.form + " from " + todo.backup);
        ++would;
        break;
      case Kind::kDropped:
      case Kind::kGone:
        break;
      case Kind::kFormChanged:
        // Its exact text in another code page: restore finds that one.
        if (state.code_page != 0) {
          WriteShownLine("would restore " + state.form + " from " + todo.backup);
          ++would;
          break;
        }
        not_restored(state.form + " is not the text that " + todo.backup +
                     " converts to in any code page: it was changed after the conversion; " +
                     todo.backup + " would be left as it is");
        break;
      case Kind::kFormBinary:
        not_restored(state.form + " is a binary form file again, so " + todo.backup +
                     ", an older one, is not its backup; " + todo.backup + " would be left as it is");
        break;
      case Kind::kNotBinary:
        not_restored(todo.backup + " is not a binary form file; it would be left as it is");
        break;
      case Kind::kUnknown:
        not_restored(state.reason + "; " + todo.backup + " would be left as it is");
        break;
    }
  }
  for (const std::string& temporary : found.temporaries) {
    if (LeftOver(temporary)) {
      // Only a text of ours would go.
      std::string not_ours = NotOurHiddenText(temporary);
      const std::string left = "; it is left as it is";
      if (not_ours.ends_with(left)) not_ours.replace(not_ours.size() - left.size(), left.size(), "; it would be left as it is");
      if (!not_ours.empty()) {
        not_restored(not_ours);
        continue;
      }
      WriteShownLine("would remove " + temporary + ", left by an interrupted conversion");
      ++would_remove;
    } else {
      not_restored(temporary + " is in use by another process; it would be left as it is");
    }
  }
  for (const std::string& complaint : found.complaints) not_restored(complaint);
  for (const std::string& line : found.no_backup) not_restored(line + "; nothing to restore");
  if (found.backups.empty() && found.temporaries.empty() && found.complaints.empty() &&
      found.no_backup.empty()) {
    WriteMessage(kNothingFound);
  }
  WriteLine(stdout, std::to_string(would) + " would be restored, " + std::to_string(would_not) +
                        " would not be restored" +
                        (would_remove == 0 ? ""
                                           : ", " + std::to_string(would_remove) +
                                                 (would_remove == 1 ? " hidden text would be"
                                                                    : " hidden texts would be") +
                                                 " removed") +
                        "; nothing was changed");
  return would_not == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int RunPrune(const Options& options) {
  if (!AllPathsExist(options.paths)) return kExitUsage;
  Found found = FindWork(options.paths, options.exact_case);
  std::size_t dropped = 0;
  std::size_t kept = 0;
  bool trouble = false;
  std::set<std::string> folders;
  for (const auto& [backup, form] : found.backups) {
    const BackupState state = ExamineBackup(backup, !options.dry_run, form);
    switch (state.kind) {
      case BackupState::Kind::kDropped:
        folders.insert(FolderOf(backup));
        [[fallthrough]];
      case BackupState::Kind::kExact:
        if (!state.reason.empty()) {
          WriteMessage(state.reason);
          trouble = true;
          ++kept;
          break;
        }
        WriteName(backup, options.null);
        ++dropped;
        break;
      case BackupState::Kind::kGone:
        break;
      default: {
        ++kept;
        std::string kept_line;
        const std::string line = BackupLine(backup, state, &kept_line);
        // Only what needs the user is named unless asked.
        if (!line.empty()) {
          WriteMessage(line);
          // The only copy without loss fails the run, as it fails convert
          // and check, until restore or a new conversion settles it.
          if (state.kind != BackupState::Kind::kNotBinary &&
              state.kind != BackupState::Kind::kFormBinary) {
            trouble = true;
          }
        } else if (options.verbose) {
          WriteMessage(kept_line);
        }
      }
    }
  }
  for (const std::string& complaint : found.complaints) {
    WriteMessage(complaint);
    trouble = true;
  }
  for (const std::string& line : found.no_backup) WriteMessage(line + "; nothing to drop");
  const std::vector<std::string> flushed(folders.begin(), folders.end());
  const std::vector<std::string> failures = SyncFolderEntries(flushed);
  for (std::size_t i = 0; i < flushed.size(); ++i) {
    if (!failures[i].empty()) {
      WriteMessage("cannot make sure that the backups dropped in " + flushed[i] +
                   " are gone from disk: " + failures[i]);
      trouble = true;
    }
  }
  const std::string counts =
      std::to_string(dropped) + (dropped == 1 ? " backup " : " backups ") +
      (options.dry_run ? "would be dropped, " : "dropped, ") + std::to_string(kept) + " kept" +
      (options.dry_run ? "; nothing was changed" : "");
  if (options.null) {
    FlushStandardOutput();
    WriteLine(stderr, counts);
  } else {
    WriteLine(stdout, counts);
  }
  return trouble ? kExitFailed : kExitOk;
}

int RunRestore(const Options& options) {
  if (!AllPathsExist(options.paths)) return kExitUsage;

  Found found = FindWork(options.paths, options.exact_case);
  if (options.dry_run) return RestoreDryRun(found);
  if (found.backups.empty() && found.temporaries.empty() && found.complaints.empty() &&
      found.no_backup.empty()) {
    WriteMessage(kNothingFound);
  }
  Restorer restorer;
  for (const BackupToDo& todo : found.backups) restorer.Backup(todo);
  for (const std::string& temporary : found.temporaries) restorer.Temporary(temporary);
  for (const std::string& complaint : found.complaints) restorer.Failed(complaint);
  for (const std::string& line : found.no_backup) restorer.Failed(line + "; nothing to restore");
  return restorer.Finish();
}

}  // namespace quillgate::cli
