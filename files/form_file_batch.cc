#include "files/form_file_batch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "files/backup_names.h"
#include "files/form_file_io.h"
#include "files/form_names.h"
#include "files/in_place_update.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate {
namespace {

// The first group is small and each next one twice the last, up to the
// group size: the first lines come soon, and a long run still waits for the
// disk once per many files.
constexpr std::size_t kFirstGroupSize = 64;

}  // namespace

bool LeftOver(const std::string& path) {
  try {
    FileStream file = FileStream::OpenForReading(path);
    return file.Relock(FileLock::kShared);
  } catch (const EFOpenError& error) {
    return error.SystemError() != ENOENT;
  }
}

std::vector<std::string> LeftOvers(std::vector<std::string> files) {
  std::erase_if(files, [](const std::string& file) { return !LeftOver(file); });
  if (files.empty()) return files;
  std::this_thread::sleep_for(kLockingMoment);
  std::erase_if(files, [](const std::string& file) { return !LeftOver(file); });
  return files;
}

struct FormFileBatch::Entry {
  // What became of the file when the batch decided it without an update
  // (another process held it); else the update's, taken when it is told.
  FileConversionReport report;
  std::unique_ptr<InPlaceUpdate> update;

  bool Staged() const { return update && update->GetState() == InPlaceUpdate::State::kStaged; }
  bool Moved() const { return update && update->GetState() == InPlaceUpdate::State::kMoved; }
  const FileConversionReport& Told() {
    if (update) report = update->Report();
    return report;
  }
};

// Closes forms whose backups were deleted, on threads of their own. The
// last close of a deleted file frees its blocks, which on a file system
// mounted to discard them waits for the device: done on the converting
// thread, one such wait per form was most of a batch's time. Nothing waits
// for these closes but the end of the batch; the forms' names and texts are
// on disk already. The device serves many discards at once: a run keeps
// some sixteen or more in flight.
class FormFileBatch::Closer {
 public:
  Closer(std::size_t queued, std::size_t threads) : queued_(queued) {
    try {
      threads_.reserve(threads);
      for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Serve(); });
    } catch (...) {
      End();  // the threads made so far, so that they can be joined
      throw;
    }
  }
  // The threads join once every file is closed.
  ~Closer() { End(); }

  // Waits while `queued` files wait already: each holds a descriptor.
  void Close(FileStream file) {
    {
      std::unique_lock lock(mutex_);
      taken_.wait(lock, [this] { return files_.size() < queued_; });
      files_.push_back(std::move(file));
    }
    ready_.notify_one();
  }

 private:
  void End() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    ready_.notify_all();
  }

  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return ending_ || !files_.empty(); });
      if (files_.empty()) return;
      FileStream file = std::move(files_.front());
      files_.pop_front();
      taken_.notify_one();
      lock.unlock();
      file.Close();
      lock.lock();
    }
  }

  const std::size_t queued_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable taken_;
  std::deque<FileStream> files_;
  bool ending_ = false;
  std::vector<std::jthread> threads_;  // last: they go first
};

FormFileBatch::FormFileBatch(const BatchOptions& options, Listener report)
    : options_(options), report_(std::move(report)) {
  options_.group_size = std::max<std::size_t>(options_.group_size, 1);
  group_limit_ = std::min<std::size_t>(options_.group_size, kFirstGroupSize);
}

FormFileBatch::~FormFileBatch() {
  // A commit handed over cannot stop half way; it is waited for. The
  // updates in hand undo themselves: those not yet moved leave their forms
  // as they were, those moved keep their backups.
  if (behind_.valid()) behind_.wait();
}

void FormFileBatch::Add(const std::string& path) {
  auto entry = std::make_unique<Entry>();
  entry->report.path = path;
  try {
    Open(*entry);
    if (entry->update) entry->update->Stage();
  } catch (...) {
    entry.reset();
    Commit();
    throw;
  }
  const bool behind = options_.commit_behind;
  if (behind && !entry->Staged()) {
    // What the test decided is told at once; the rest waits for its group.
    if (report_) report_(entry->Told());
  } else {
    if (entry->Staged()) ++pending_staged_;
    pending_.push_back(std::move(entry));
  }
  if (pending_staged_ >= group_limit_) {
    behind ? CommitBehind() : Commit();
  } else if (behind && behind_.valid() &&
             behind_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    CollectBehind();
  }
}

void FormFileBatch::Refuse(const std::string& path, std::string why, FileOutcome outcome) {
  auto entry = std::make_unique<Entry>();
  entry->report.path = path;
  entry->report.outcome = outcome;
  entry->report.failure = std::move(why);
  if (options_.commit_behind) {
    if (report_) report_(entry->report);
  } else {
    pending_.push_back(std::move(entry));
  }
}

void FormFileBatch::Open(Entry& entry) {
  const std::string& path = entry.report.path;
  const OpenRules rules{FileLock::kExclusive, kFileBlockSize, true};
  for (int attempt = 0;; ++attempt) {
    FormOpening opening = OpenFormFile(path, rules);
    if (opening.form) {
      entry.update = std::make_unique<InPlaceUpdate>(path, std::move(*opening.form), options_.request);
      return;
    }
    if (attempt < 8 && opening.failure == OpenFailure::kMissing) {
      const Wait wait = WaitForConversionElsewhere(path);
      if (wait == Wait::kLetGo) continue;
      if (wait == Wait::kStopped) return LeaveToAnother(entry, wait);
    }
    if (attempt < 8 && opening.failure == OpenFailure::kHeldElsewhere) {
      // Never hold locks of our own while waiting for another's: two
      // batches would wait for each other.
      Commit();
      const Wait wait = WaitForLockHeldElsewhere(path);
      if (wait == Wait::kLetGo) continue;
      return LeaveToAnother(entry, wait);
    }
    (void)std::move(opening).Take(path);  // raises its EFOpenError
  }
}

void FormFileBatch::LeaveToAnother(Entry& entry, Wait wait) {
  if (!options_.leave_busy_files) throw EFOpenError::ForPath(entry.report.path, EWOULDBLOCK);
  entry.report.outcome = FileOutcome::kBusy;
  entry.report.failure = wait == Wait::kStopped ? kWaitInterrupted : kHeldByAnother;
}

FormFileBatch::Wait FormFileBatch::WaitForConversionElsewhere(const std::string& path) {
  // Another conversion moves the form to its backup name and its text into
  // place one after the other, holding the form locked: between the two
  // moves the path is empty for a moment.
  std::optional<FileStream> backup;
  for (const char* extension : {kBackupExtension, kTextBackupExtension}) {
    try {
      backup.emplace(FileStream::OpenForReading(ReplaceExtension(path, extension)));
      break;
    } catch (const EFOpenError&) {
    }
  }
  if (!backup) return Wait::kTimedOut;
  if (backup->Relock(FileLock::kShared)) return Wait::kTimedOut;  // nobody is at work on it
  Commit();
  return WaitForLockHeldElsewhere(*backup, path);
}

FormFileBatch::Wait FormFileBatch::WaitForLockHeldElsewhere(const std::string& path) {
  try {
    FileStream file = FileStream::OpenForReading(path);
    return WaitForLockHeldElsewhere(file, path);
  } catch (const EFOpenError&) {
    return Wait::kLetGo;  // gone meanwhile: the next try tells what became of it
  }
}

FormFileBatch::Wait FormFileBatch::WaitForLockHeldElsewhere(FileStream& file,
                                                            const std::string& form) {
  if (options_.waiting) options_.waiting(form, true);
  const LockWait outcome =
      WaitForLock(file, FileLock::kExclusive, LockWaitRules{options_.lock_wait, options_.stop_waiting});
  if (options_.waiting) options_.waiting(form, false);
  return outcome == LockWait::kLetGo    ? Wait::kLetGo
         : outcome == LockWait::kStopped ? Wait::kStopped
                                         : Wait::kTimedOut;
}

std::map<std::string, std::string> FormFileBatch::FlushNames(
    const std::vector<InPlaceUpdate*>& converted) {
  std::set<std::string> folders;
  for (InPlaceUpdate* update : converted) folders.insert(FolderOf(update->Path()));
  const std::vector<std::string> listed(folders.begin(), folders.end());
  const std::vector<std::string> synced = SyncFolderEntries(listed);
  std::map<std::string, std::string> failures;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!synced[i].empty()) failures[listed[i]] = synced[i];
  }
  return failures;
}

FormFileBatch::Group FormFileBatch::TakePending() {
  Group group = std::move(pending_);
  pending_.clear();
  pending_staged_ = 0;
  group_limit_ = std::min(group_limit_ * 2, options_.group_size);
  return group;
}

void FormFileBatch::Commit() {
  CollectBehind();
  std::vector<Group> finished = CommitGroup(TakePending(), true);
  Report(finished);
}

void FormFileBatch::CommitBehind() {
  CollectBehind();
  // The group is owned by the task from here, whether or not it runs.
  auto task = std::make_shared<Group>(TakePending());
  try {
    behind_ = std::async(std::launch::async, [this, task] { return CommitGroup(std::move(*task), false); });
  } catch (const std::system_error&) {
    // No thread to be had: the group is committed here.
    std::vector<Group> finished = CommitGroup(std::move(*task), false);
    Report(finished);
  }
}

void FormFileBatch::CollectBehind() {
  if (!behind_.valid()) return;
  std::vector<Group> finished = behind_.get();
  Report(finished);
}

void FormFileBatch::Report(std::vector<Group>& groups) {
  if (!report_) return;
  for (auto& group : groups) {
    for (auto& entry : group) report_(entry->Told());
  }
}

std::vector<FormFileBatch::Group> FormFileBatch::CommitGroup(Group group, bool last) {
  std::vector<Group> finished;
  try {
    std::vector<InPlaceUpdate*> staged;
    for (auto& entry : group) {
      if (entry->Staged()) staged.push_back(entry->update.get());
    }
    // The texts on disk before any form moves. Where the whole file system
    // is flushed, the names that the group moved before changed reach the
    // disk with the same flush. Its texts come last: the first file of a
    // file system hears of the write errors since it was opened, and theirs
    // were heard of at their own flush already (another flush since may
    // have taken the news of a later error).
    std::vector<InPlaceUpdate*> flushed = staged;
    if (moved_) flushed.insert(flushed.end(), moved_->converted.begin(), moved_->converted.end());
    std::vector<int> fds;
    for (InPlaceUpdate* update : flushed) fds.push_back(update->TextDescriptor());
    std::vector<bool> whole;
    const std::vector<std::string> failures = SyncFileContents(fds, &whole);
    for (std::size_t i = 0; i < staged.size(); ++i) {
      if (!failures[i].empty()) staged[i]->FailFlush(failures[i]);
    }
    if (moved_) {
      SettleMoved(*moved_, std::vector<bool>(whole.begin() + staged.size(), whole.end()));
      finished.push_back(std::move(moved_->group));
      moved_.reset();
    }
    // Each form to its backup and its text in its place; the new names on
    // disk before any backup goes.
    Moved moved;
    for (InPlaceUpdate* update : staged) {
      if (update->GetState() != InPlaceUpdate::State::kStaged) continue;
      update->Move();
      if (update->GetState() == InPlaceUpdate::State::kMoved) moved.converted.push_back(update);
    }
    moved.group = std::move(group);
    if (last) {
      SettleMoved(moved, std::vector<bool>(moved.converted.size(), false));
      finished.push_back(std::move(moved.group));
    } else {
      moved_ = std::move(moved);
    }
  } catch (...) {
    // What was not moved is given up, as the batch's end would.
    for (auto& entry : group) {
      if (entry && entry->update) entry->update->Undo();
    }
    throw;
  }
  return finished;
}

void FormFileBatch::SettleMoved(Moved& moved, const std::vector<bool>& on_disk) {
  std::vector<InPlaceUpdate*> unflushed;
  for (std::size_t i = 0; i < moved.converted.size(); ++i) {
    if (!on_disk[i]) unflushed.push_back(moved.converted[i]);
  }
  const std::map<std::string, std::string> failures = FlushNames(unflushed);
  for (std::size_t i = 0; i < moved.converted.size(); ++i) {
    InPlaceUpdate* update = moved.converted[i];
    std::string names_failure;
    if (!on_disk[i]) {
      const std::string folder = FolderOf(update->Path());
      auto failure = failures.find(folder);
      if (failure != failures.end()) {
        names_failure = "the folder " + folder + " could not be flushed: " + failure->second;
      }
    }
    std::optional<FileStream> form = update->Commit(options_.keep_backups, names_failure);
    if (!form) continue;
    try {
      if (!closer_) {
        closer_ = std::make_unique<Closer>(options_.group_size,
                                           std::max<std::size_t>(options_.closing_threads, 1));
      }
      closer_->Close(std::move(*form));
    } catch (const std::system_error&) {
      // No thread to be had: the form is closed here.
    }
  }
}

std::map<std::string, SecondName> SecondNames(const std::vector<std::string>& paths,
                                              bool binary_forms) {
  struct Name {
    const std::string* path;
    bool link;
  };
  std::map<std::pair<DeviceId, InodeId>, std::vector<Name>> by_file;
  for (const std::string& path : paths) {
    const std::optional<PathAttributes> attributes = ReadPathAttributes(path);
    if (!attributes || !attributes->is_regular_file) continue;
    by_file[{attributes->device, attributes->inode}].push_back({&path, attributes->is_link});
  }
  std::map<std::string, SecondName> second;
  for (const auto& [file, names] : by_file) {
    if (names.size() < 2) continue;
    auto taken = std::find_if(names.begin(), names.end(), [](const Name& name) { return !name.link; });
    if (taken == names.end()) taken = names.begin();
    const std::string& first = *taken->path;
    // A hard link keeps the binary form when the name taken gets its text.
    bool binary = false;
    if (binary_forms) try {
      FormOpening opening = OpenFormFile(first, OpenRules{FileLock::kNone, 3, true});
      binary = opening.form && opening.form->IsBinary();
    } catch (const EStreamError&) {
    }
    for (const Name& name : names) {
      if (name.path == taken->path) continue;
      SecondName& told = second[*name.path];
      if (name.link) {
        told.words = "a symbolic link to " + (taken->link ? "the file of " + first : first) +
                     ", which is taken in its place";
      } else if (binary) {
        told.outcome = FileOutcome::kFailed;
        told.words = "a hard link to the file of " + first + ", which is converted in its place; " +
                     *name.path + " keeps the binary form file, to be converted on its own";
      } else {
        told.words = "a hard link to the file of " + first + ", which is taken in its place";
      }
    }
  }
  return second;
}

BatchRunResult ConvertFormFiles(const std::vector<std::string>& paths, const BatchOptions& options,
                                std::size_t jobs, const BatchRunEvents& events) {
  // Decided before anything moves, so that which of them comes first, and
  // on which thread, cannot matter.
  const std::map<std::string, std::string> refused =
      SharedBackupNames(paths, options.request.target != FormTarget::kBinary, options.request.text_forms);
  // One file reached by two names is converted once: a second lock on it
  // would wait for the first.
  const std::map<std::string, SecondName> second =
      SecondNames(paths, options.request.target != FormTarget::kBinary);
  std::mutex mutex;  // the events, the next file and the result
  std::size_t taken = 0;
  bool failed = false;
  BatchRunResult result;
  // Batches waiting for a file that may be held by another batch of this
  // run: the others commit at once, so that no wait lasts longer than a file.
  std::atomic<int> waiting{0};
  BatchOptions shared = options;
  // A batch holds at most eight descriptors per file of a group: the form
  // and its text of the group being converted, of the one being committed
  // and of the one moved before it, its folder's at the flush, and a form
  // waiting for its closer.
  // Groups shrink so that no form fails to open for want of one, with room
  // left for what the caller holds; and there are no more batches than
  // can each hold a group of one.
  const std::size_t descriptors = RaiseOpenFileLimit();
  const std::size_t available = descriptors > 64 + 8 ? descriptors - 64 : 8;
  jobs = std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(std::min(paths.size(), available / 8), 1));
  const std::size_t per_batch = available / jobs;
  shared.group_size = std::clamp<std::size_t>(per_batch / 8, 1, std::max<std::size_t>(options.group_size, 1));
  shared.commit_behind = true;
  shared.closing_threads = std::max<std::size_t>(options.closing_threads, 32 / jobs);
  if (jobs > 1) {
    shared.waiting = [&waiting, &options](const std::string& path, bool starts) {
      waiting += starts ? 1 : -1;
      if (options.waiting) options.waiting(path, starts);
    };
  }

  auto note_error = [&](const std::string& path) {
    std::lock_guard lock(mutex);
    if (!result.error) {
      result.error = std::current_exception();
      result.error_path = path;
    }
    failed = true;
  };
  auto work = [&] {
    FormFileBatch batch(shared, [&](const FileConversionReport& done) {
      std::lock_guard lock(mutex);
      if (events.report) events.report(done);
    });
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex);
        if (failed || taken == paths.size() || (events.stop && events.stop())) break;
        index = taken++;
        if (events.starting) events.starting(index, paths[index]);
      }
      const std::string& path = paths[index];
      FileConversionReport untested;
      untested.path = path;
      try {
        if (auto refusal = refused.find(path); refusal != refused.end()) {
          batch.Refuse(path, refusal->second);
        } else if (auto link = second.find(path); link != second.end()) {
          batch.Refuse(path, link->second.words, link->second.outcome);
        } else {
          batch.Add(path);
        }
        if (waiting.load() > 0) batch.Commit();
        continue;
      } catch (const EStreamError& error) {  // the binary test could not read the file
        untested.failure = error.MessageWithReason();
      } catch (const EInvalidOp& error) {  // the file's data; the form is untouched
        untested.failure = error.what();
      } catch (...) {
        note_error(path);
        break;
      }
      std::lock_guard lock(mutex);
      if (events.report) events.report(untested);
    }
    // The files in hand are finished: each ends converted or as it was.
    try {
      batch.Commit();
    } catch (...) {
      note_error("");
    }
  };

  {
    std::vector<std::jthread> workers;
    try {
      for (std::size_t i = 1; i < jobs; ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running share the work.
    }
    work();
  }
  result.not_reached = paths.size() - taken;
  return result;
}

}  // namespace quillgate
