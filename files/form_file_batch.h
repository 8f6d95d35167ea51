// Form files converted in place, in groups: a scheduler over
// InPlaceUpdate (files/in_place_update.h), which holds every rule of what
// happens to one form. A batch gathers staged updates into groups and
// gives each group one flush of its texts before any form moves, and one
// flush of its new names before any backup goes; it waits for forms that
// others hold, and closes the deleted forms on threads of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/in_place_update.h"

namespace quillgate {

class FileStream;

struct BatchOptions {
  // Keep every backup; otherwise a backup is deleted once its text is on
  // disk, unless characters were lost.
  bool keep_backups = false;
  // What each conversion writes, and whether it is checked.
  ConversionRequest request;
  // How long to wait for a file that another process holds locked (another
  // conversion, say) before leaving it to that process.
  std::chrono::milliseconds lock_wait{30000};
  // After the wait: report the file as kBusy and go on, or raise EFOpenError
  // "Cannot open file <path>" as for a file another program holds open, its
  // SystemError() EWOULDBLOCK.
  bool leave_busy_files = true;
  // Files converted before their texts are flushed together, at most: each
  // group waits for the disk a few times, whatever its size.
  std::size_t group_size = 512;
  // A full group is put in place on a thread of its own while the next one
  // is converted, and its backups are deleted when the texts of the next
  // group are flushed: where one flush of a whole file system serves, that
  // same flush puts the group's new names on disk. Reports still come on
  // the thread that adds files: a file that its test left as it was at
  // once, the others in the order added once their group is finished.
  bool commit_behind = false;
  // Threads that close the forms whose backups were deleted: the last
  // close of a deleted file may wait for the device to discard its blocks.
  std::size_t closing_threads = 4;
  // Hears the form's path with `true` before a wait for a file that someone
  // else holds locked (the form, or its backup while another conversion
  // moves it), and with `false` after it: a window or a progress line shows
  // the wait, and a run of several batches has the others commit (and so
  // let go) what they hold.
  std::function<void(const std::string& path, bool waiting)> waiting;
  // Asked about ten times a second during such a wait; true ends the wait at
  // once and the file is left as it was, reported as kBusy with
  // kWaitInterrupted (or EFOpenError raised, without leave_busy_files).
  std::function<bool()> stop_waiting;
};

// FileConversionReport::failure for a file left to another process that
// held it beyond the wait, and for one whose wait was stopped.
inline constexpr const char kHeldByAnother[] =
    "another program holds it locked; it is left to that program";
inline constexpr const char kWaitInterrupted[] =
    "another program held it locked, and the wait for it was interrupted; it is as it was";

class FormFileBatch {
 public:
  // `report` hears of every file added, in the order added (but see
  // BatchOptions::commit_behind).
  using Listener = std::function<void(const FileConversionReport&)>;

  FormFileBatch(const BatchOptions& options, Listener report);
  // Gives up what has not been committed: the hidden texts are removed and
  // those forms stay as they are, binary and unreported. Texts already in
  // place whose names were not flushed keep their backups, unreported; this
  // happens only when a commit raised.
  ~FormFileBatch();
  FormFileBatch(const FormFileBatch&) = delete;
  FormFileBatch& operator=(const FormFileBatch&) = delete;

  // Tests the file at `path` and writes its text beside it; a full group is
  // committed. Raises, after committing what came before, the errors of the
  // binary test (EFOpenError when the file cannot be opened or stays held by
  // another process without leave_busy_files, EReadError) and
  // every error that is not a stream error (EInvalidOp, std::bad_alloc); the
  // file itself is then untouched.
  void Add(const std::string& path);

  // Takes the file at `path` as not converted for `why`, without opening it
  // (SharedBackupNames, files/backup_names.h; SecondNames), and reports it
  // in its turn with `outcome`.
  void Refuse(const std::string& path, std::string why, FileOutcome outcome = FileOutcome::kFailed);

  // Puts every text written so far in place, flushed, and deletes their
  // backups as the options say; then reports each file.
  void Commit();

 private:
  struct Entry;
  using Group = std::vector<std::unique_ptr<Entry>>;
  // A group whose texts have taken their places; the new names are not
  // known to be on disk yet.
  struct Moved {
    Group group;
    std::vector<InPlaceUpdate*> converted;
  };
  // Opens the form for its update, waiting as the options say for another
  // process that holds it; raises what OpenFormFile's failures come to.
  void Open(Entry& entry);
  // The pending files, as the next group; the one after may be larger.
  Group TakePending();
  // Hands the pending files to a thread of their own, once the group before
  // them is committed.
  void CommitBehind();
  // Waits for the group handed over, if any, and reports what it finished.
  void CollectBehind();
  // Flushes the texts of `group` and puts them in place, then finishes the
  // group moved before it, and with `last` this one too. On any thread, one
  // call at a time. Gives the groups finished, in order.
  std::vector<Group> CommitGroup(Group group, bool last);
  // Commits the updates of `moved` once its names are on disk; `on_disk[i]`
  // tells that a flush of its whole file system has put the name of
  // converted[i] there already.
  void SettleMoved(Moved& moved, const std::vector<bool>& on_disk);
  void Report(std::vector<Group>& groups);
  enum class Wait { kLetGo, kTimedOut, kStopped };
  // Waits for a conversion elsewhere that holds the backup of the form at
  // `path`; kTimedOut too when none holds it.
  Wait WaitForConversionElsewhere(const std::string& path);
  // Waits, as the options say, for someone else to let go of `file` (or of
  // the file at `path`), telling that the form at `form` waits.
  Wait WaitForLockHeldElsewhere(FileStream& file, const std::string& form);
  Wait WaitForLockHeldElsewhere(const std::string& path);
  // Reports the form of `entry` as left to whoever holds it, or raises
  // EFOpenError without leave_busy_files.
  void LeaveToAnother(Entry& entry, Wait wait);
  // Flushes the folders of `converted`; gives the system's reason for each
  // folder that could not be flushed.
  std::map<std::string, std::string> FlushNames(const std::vector<InPlaceUpdate*>& converted);
  BatchOptions options_;
  Listener report_;
  Group pending_;
  std::size_t pending_staged_ = 0;
  std::future<std::vector<Group>> behind_;  // the commit handed over
  std::optional<Moved> moved_;  // touched by the commit at work only
  class Closer;
  std::unique_ptr<Closer> closer_;  // made at the first backup deleted
  std::size_t group_limit_ = 1;     // files staged before the next commit
};

// What a run of ConvertFormFiles tells its caller. Each is called from one
// thread at a time, whichever thread converts the file.
struct BatchRunEvents {
  // A file is taken up: `taken` files were taken before it.
  std::function<void(std::size_t taken, const std::string& path)> starting;
  // What became of a file: FormFileBatch's report, or kFailed with the
  // message of the error that its binary test met (a stream error, or
  // EInvalidOp from the file's data), the file then untouched.
  FormFileBatch::Listener report;
  // Asked before each file is taken up; true stops the run once the files
  // in hand are finished.
  std::function<bool()> stop;
};

struct BatchRunResult {
  // Files never taken up after a stop or an error; they are as they were.
  std::size_t not_reached = 0;
  // The error that ended the run (out of memory, say), and the file it came
  // with; what was in hand was finished first.
  std::exception_ptr error;
  std::string error_path;
};

// A name that reaches a file that another name of the same run reaches: a
// symbolic link beside its target, a hard link beside another name of its
// file. The file is converted once, under the first of its names that is
// no symbolic link (else the first); each other name is left as it is and
// told which it is.
struct SecondName {
  // kSameFile; kFailed for a hard link to a binary form file, which keeps
  // the binary form when the other name takes its text.
  FileOutcome outcome = FileOutcome::kSameFile;
  // What it is, naming the file's name taken:
  //   "a symbolic link to p/a.dfm, which is taken in its place"
  //   "a hard link to the file of p/a.dfm, which is converted in its place; p/b.dfm keeps
  //    the binary form file, to be converted on its own"
  std::string words;
};
// The second names among `paths`, each once; names that cannot be read are
// left to the run. `binary_forms`: the run converts binary forms (it does
// not when it writes them).
std::map<std::string, SecondName> SecondNames(const std::vector<std::string>& paths,
                                              bool binary_forms = true);

// Converts `paths` with `jobs` threads (at least one), each with a
// FormFileBatch of its own taking the next file not yet taken; with one job
// everything happens on the calling thread. Forms that would share a backup
// name (SharedBackupNames) are refused, and second names of one file
// (SecondNames) left, before any file is taken up. Every
// guarantee of a batch holds for each file; only the order of the reports
// may differ between runs.
BatchRunResult ConvertFormFiles(const std::vector<std::string>& paths, const BatchOptions& options,
                                std::size_t jobs, const BatchRunEvents& events);

// True when the file at `path` is there and no process holds it locked: a
// conversion at work holds its form, its backup and its hidden text so, and
// a hidden text's name goes once its conversion is done with it. A file we
// may not read counts as left over.
bool LeftOver(const std::string& path);

// A run at work locks its hidden text just after making it: a file that
// looks free is looked at again this much later before it is called left
// over. (A form held by a run at work is waited for: LockWaitRules,
// files/form_file_io.h.)
inline constexpr std::chrono::milliseconds kLockingMoment{20};

// The files among `files` that are left over (LeftOver), each looked at
// twice, kLockingMoment apart, in their order.
std::vector<std::string> LeftOvers(std::vector<std::string> files);

}  // namespace quillgate
