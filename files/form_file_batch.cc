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

#include "files/form_file_io.h"
#include "files/uEncConv.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate {
namespace {

constexpr char kTemporaryMark[] = ".quillgate-";
constexpr std::size_t kTemporaryRandom = 6;
// Names are at most 255 bytes; the mark, the random part and the dot must
// fit beside the form's name.
constexpr std::size_t kTemporaryNameRoom = 255 - 1 - (sizeof kTemporaryMark - 1) - kTemporaryRandom;

// The first group is small and each next one twice the last, up to the
// group size: the first lines come soon, and a long run still waits for the
// disk once per many files.
constexpr std::size_t kFirstGroupSize = 64;

constexpr char kChangedMeanwhile[] =
    "it was changed by another program while it was being converted; it is left as it is";
constexpr char kHeldByAnother[] = "another process holds it locked; it is left to that process";

// Takes the exclusive lock on `file`, waiting up to `wait` for another
// process to release it.
bool WaitForLock(FileStream& file, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (file.Relock(FileLock::kExclusive)) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

// Whether `path` still names the file `attributes` were read from.
bool StillNamed(const std::string& path, const std::optional<PathAttributes>& attributes) {
  std::optional<PathAttributes> now = ReadPathAttributes(path);
  return attributes && now && now->SameFile(*attributes);
}

}  // namespace

std::string TemporaryTextPrefix(const std::string& path) {
  std::string_view name = NameOf(path);
  std::string prefix = path.substr(0, path.size() - name.size());
  prefix += '.';
  prefix += name.substr(0, kTemporaryNameRoom);
  prefix += kTemporaryMark;
  return prefix;
}

bool HeldByAnotherProcess(const std::string& path) {
  try {
    FileStream file = FileStream::OpenForReading(path);
    return !file.Relock(FileLock::kShared);
  } catch (const EFOpenError&) {
    return false;  // gone, or not ours to read
  }
}

bool IsTemporaryTextName(const std::string& name) {
  constexpr std::size_t mark = sizeof kTemporaryMark - 1;
  if (name.size() < 1 + mark + kTemporaryRandom || name[0] != '.') return false;
  return name.compare(name.size() - kTemporaryRandom - mark, mark, kTemporaryMark) == 0;
}

struct FormFileBatch::Entry {
  FileConversionReport report;
  // Staged: the text is complete in `temporary`, the form still under its
  // own name and held in `binary` with an exclusive lock.
  bool staged = false;
  std::optional<FileStream> binary;
  std::optional<FileStream> text;
  PathAttributes tested;  // the form as it was locked and read
  std::optional<PathAttributes> text_attributes;
  std::string backup;
  std::string temporary;  // empty once it is in place or removed

  void Fail(std::string why) {
    report.outcome = FileOutcome::kFailed;
    report.failure = std::move(why);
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
  // A commit handed over cannot stop half way; it is waited for.
  if (behind_.valid()) behind_.wait();
  if (moved_) {
    for (auto& entry : moved_->group) Release(*entry);
  }
  for (auto& entry : pending_) Release(*entry);
}

void FormFileBatch::Fail(Entry& entry, std::string why) {
  entry.Fail(std::move(why));
  Release(entry);
}

void FormFileBatch::Release(Entry& entry) {
  if (!entry.temporary.empty()) {
    DeleteFile(entry.temporary);
    entry.temporary.clear();
  }
  entry.text.reset();
  entry.binary.reset();
  entry.staged = false;
}

void FormFileBatch::Add(const std::string& path) {
  auto entry = std::make_unique<Entry>();
  entry->report.path = path;
  try {
    Stage(*entry);
  } catch (...) {
    Release(*entry);
    Commit();
    throw;
  }
  const bool behind = options_.commit_behind;
  if (behind && !entry->staged) {
    // What the test decided is told at once; the rest waits for its group.
    if (report_) report_(entry->report);
  } else {
    if (entry->staged) ++pending_staged_;
    pending_.push_back(std::move(entry));
  }
  if (pending_staged_ >= group_limit_) {
    behind ? CommitBehind() : Commit();
  } else if (behind && behind_.valid() &&
             behind_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    FinishBehind();
  }
}

bool FormFileBatch::WaitForConversionElsewhere(const std::string& path) {
  // Another conversion moves the form to its backup name and its text into
  // place one after the other, holding the form locked: between the two
  // moves the path is empty for a moment.
  std::optional<FileStream> backup;
  try {
    backup.emplace(FileStream::OpenForReading(ReplaceExtension(path, kBackupExtension)));
  } catch (const EFOpenError&) {
    return false;
  }
  if (backup->Relock(FileLock::kShared)) return false;  // nobody is at work on it
  Commit();
  return WaitForLockHeldElsewhere(*backup);
}

bool FormFileBatch::WaitForLockHeldElsewhere(FileStream& file) {
  if (options_.waiting) options_.waiting(true);
  const bool locked = WaitForLock(file, options_.lock_wait);
  if (options_.waiting) options_.waiting(false);
  return locked;
}

void FormFileBatch::Stage(Entry& entry) {
  const std::string& path = entry.report.path;
  FileConversionReport& report = entry.report;

  // Lock the file that the path names, and make sure it still names it once
  // the lock is held: another conversion may have replaced it meanwhile.
  for (int attempt = 0;; ++attempt) {
    // A folder or a pipe opens for reading on Linux; only regular files are
    // read, so that a pipe named "x.dfm" can never stall a batch.
    std::string failure;
    std::optional<PathAttributes> attributes = ReadPathAttributes(path, &failure);
    if (!attributes && attempt < 3 && WaitForConversionElsewhere(path)) continue;
    if (!attributes) throw EFOpenError::ForPath(path, failure);
    if (!attributes->is_regular_file) throw EFOpenError::ForPath(path, std::string(kNotARegularFile));
    // The attributes come from the open file: a change to it after this
    // point shows at the commit, whichever program makes it.
    PathAttributes held;
    FileStream file = FileStream::OpenForReading(path, FileLock::kNone, &held);
    if (!file.Relock(FileLock::kExclusive)) {
      // Never hold locks of our own while waiting for another's: two batches
      // would wait for each other.
      Commit();
      if (!WaitForLockHeldElsewhere(file)) {
        if (!options_.leave_busy_files) throw EFOpenError::ForPath(path, EWOULDBLOCK);
        report.outcome = FileOutcome::kBusy;
        report.failure = kHeldByAnother;
        return;
      }
    }
    std::optional<PathAttributes> now = ReadPathAttributes(path);
    if (now && now->SameFile(held)) {
      entry.binary.emplace(std::move(file));
      entry.tested = held;
      break;
    }
    if (attempt == 3) throw EFOpenError::ForPath(path, kChangedMeanwhile);
  }

  auto first_block = std::make_unique_for_overwrite<char[]>(kFileBlockSize);
  const std::size_t count = ReadHead(*entry.binary, first_block.get(), kFileBlockSize);
  if (!IsBinaryFormHeader(std::string_view(first_block.get(), count))) {
    report.outcome = FileOutcome::kNotBinary;
    report.failure = kNotBinaryFormFile;
    Release(entry);
    return;
  }

  entry.backup = ReplaceExtension(path, kBackupExtension);
  try {
    entry.text.emplace(FileStream::CreateTemporary(TemporaryTextPrefix(path), &entry.temporary));
  } catch (const EFCreateError& error) {
    // The user knows the form, not the hidden name.
    Fail(entry, EFCreateError::ForPath(path, error.Reason()).MessageWithReason());
    return;
  }
  // A private form stays private; a read-only one read-only.
  entry.text_attributes = ReadDescriptorAttributes(entry.text->Descriptor());
  if (!entry.text_attributes ||
      !entry.text->TakeOwnerAndMode(entry.tested.owner, entry.tested.group, entry.tested.mode,
                                    &*entry.text_attributes)) {
    Fail(entry, "cannot give its text the permissions of the form: " + LastErrorText());
    return;
  }
  // It was locked right after it was made; a restore that came in between
  // may have taken it for the text of an interrupted run.
  if (!StillNamed(entry.temporary, entry.text_attributes)) {
    entry.temporary.clear();
    Fail(entry, EFCreateError::ForPath(path).Message());
    return;
  }
  try {
    ReadAheadStream reader(*entry.binary, std::move(first_block), count);
    WriteBehindStream writer(*entry.text);
    ConvertBinaryForm(reader, writer, &report.stats);
    writer.Flush();
  } catch (const EStreamError& error) {
    Fail(entry, error.MessageWithReason());
    return;
  }
  entry.staged = true;
}

bool FormFileBatch::PutInPlace(Entry& entry) {
  const std::string& path = entry.report.path;
  std::optional<PathAttributes> now = ReadPathAttributes(path);
  if (!now || !now->SameContents(entry.tested)) {
    Fail(entry, kChangedMeanwhile);
    return false;
  }
  if (!StillNamed(entry.temporary, entry.text_attributes)) {
    entry.temporary.clear();  // not ours to remove any more
    Fail(entry, "its text was removed by another program before it could take its place");
    return false;
  }
  if (!MoveFileNoReplace(path, entry.backup)) {
    Fail(entry, "cannot move it to " + entry.backup + ": " + LastErrorText());
    return false;
  }
  std::optional<PathAttributes> moved = ReadPathAttributes(entry.backup);
  if (!moved || !moved->SameFile(entry.tested)) {
    // Another file took the form's place just before the move: it goes
    // back, and nothing else is touched.
    entry.report.left_under_backup = !MoveFileNoReplace(entry.backup, path);
    Fail(entry, kChangedMeanwhile);
    return false;
  }
  if (!MoveFileNoReplace(entry.temporary, path)) {
    if (errno == EEXIST) {
      // A new file appeared under the path once the form had left it.
      entry.report.left_under_backup = true;
      Fail(entry, "a new " + path + " appeared while it was being converted and is left as it is");
    } else {
      const std::string why = "cannot move its text into place: " + LastErrorText();
      entry.report.left_under_backup = !MoveFileNoReplace(entry.backup, path);
      Fail(entry, why);
    }
    return false;
  }
  entry.temporary.clear();
  entry.report.outcome = FileOutcome::kConverted;
  return true;
}

std::string FormFileBatch::FlushNames(const std::vector<Entry*>& converted) {
  std::set<std::string> folders;
  for (Entry* entry : converted) folders.insert(FolderOf(entry->report.path));
  std::vector<int> fds;
  std::string failure;
  for (const std::string& folder : folders) {
    int fd = OpenFolder(folder);
    if (fd < 0) {
      failure = LastErrorText();
      continue;
    }
    fds.push_back(fd);
  }
  // A folder's entries are its metadata: fsync, not fdatasync.
  const std::vector<std::string> failures = SyncFiles(fds, false);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (!failures[i].empty()) failure = failures[i];
    CloseFolder(fds[i]);
  }
  return failure;
}

FormFileBatch::Group FormFileBatch::TakePending() {
  Group group = std::move(pending_);
  pending_.clear();
  pending_staged_ = 0;
  group_limit_ = std::min(group_limit_ * 2, options_.group_size);
  return group;
}

void FormFileBatch::Commit() {
  FinishBehind();
  std::vector<Group> finished = CommitGroup(TakePending(), true);
  Report(finished);
}

void FormFileBatch::CommitBehind() {
  FinishBehind();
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

void FormFileBatch::FinishBehind() {
  if (!behind_.valid()) return;
  std::vector<Group> finished = behind_.get();
  Report(finished);
}

void FormFileBatch::Report(std::vector<Group>& groups) {
  if (!report_) return;
  for (auto& group : groups) {
    for (auto& entry : group) report_(entry->report);
  }
}

std::vector<FormFileBatch::Group> FormFileBatch::CommitGroup(Group group, bool last) {
  std::vector<Group> finished;
  try {
    std::vector<Entry*> staged;
    for (auto& entry : group) {
      if (entry->staged) staged.push_back(entry.get());
    }
    // The texts on disk before any form moves. Where the whole file system
    // is flushed, the names that the group moved before changed reach the
    // disk with the same flush. Its texts come last: the first file of a
    // file system hears of the write errors since it was opened, and theirs
    // were heard of at their own flush already (another flush since may
    // have taken the news of a later error).
    std::vector<Entry*> flushed = staged;
    if (moved_) flushed.insert(flushed.end(), moved_->converted.begin(), moved_->converted.end());
    std::vector<int> fds;
    for (Entry* entry : flushed) fds.push_back(entry->text->Descriptor());
    std::vector<bool> whole;
    const std::vector<std::string> failures = SyncFileContents(fds, &whole);
    for (std::size_t i = 0; i < staged.size(); ++i) {
      if (!failures[i].empty()) Fail(*staged[i], "cannot flush its text to disk: " + failures[i]);
    }
    if (moved_) {
      Finish(*moved_, std::vector<bool>(whole.begin() + staged.size(), whole.end()));
      finished.push_back(std::move(moved_->group));
      moved_.reset();
    }
    // Each form to its backup and its text in its place; the new names on
    // disk before any backup goes.
    Moved moved;
    for (Entry* entry : staged) {
      if (entry->staged && PutInPlace(*entry)) moved.converted.push_back(entry);
    }
    moved.group = std::move(group);
    if (last) {
      Finish(moved, std::vector<bool>(moved.converted.size(), false));
      finished.push_back(std::move(moved.group));
    } else {
      moved_ = std::move(moved);
    }
  } catch (...) {
    // What was not moved is given up, as the batch's end would.
    for (auto& entry : group) {
      if (entry) Release(*entry);
    }
    throw;
  }
  return finished;
}

void FormFileBatch::Finish(Moved& moved, const std::vector<bool>& on_disk) {
  std::vector<Entry*> unflushed;
  for (std::size_t i = 0; i < moved.converted.size(); ++i) {
    if (!on_disk[i]) unflushed.push_back(moved.converted[i]);
  }
  const std::string sync_failure = FlushNames(unflushed);

  for (std::size_t i = 0; i < moved.converted.size(); ++i) {
    Entry* entry = moved.converted[i];
    FileConversionReport& report = entry->report;
    bool keep = options_.keep_backups || report.stats.lost_characters > 0;
    if (!on_disk[i] && !sync_failure.empty()) {
      keep = true;
      report.failure = "cannot make sure that its text is on disk (" + sync_failure + ")";
    }
    // Only the very file that was converted is deleted.
    if (!keep && StillNamed(entry->backup, entry->tested)) {
      DeleteFile(entry->backup);
      try {
        if (!closer_) {
          closer_ = std::make_unique<Closer>(options_.group_size,
                                             std::max<std::size_t>(options_.closing_threads, 1));
        }
        closer_->Close(std::move(*entry->binary));
        entry->binary.reset();
      } catch (const std::system_error&) {
        // No thread to be had: the form is closed here, as it is released.
      }
    } else {
      keep = true;
    }
    report.backup_kept = keep;
  }
  for (auto& entry : moved.group) Release(*entry);
}

BatchRunResult ConvertFormFiles(const std::vector<std::string>& paths, const BatchOptions& options,
                                std::size_t jobs, const BatchRunEvents& events) {
  std::mutex mutex;  // the events, the next file and the result
  std::size_t taken = 0;
  bool failed = false;
  BatchRunResult result;
  // Batches waiting for a file that may be held by another batch of this
  // run: the others commit at once, so that no wait lasts longer than a file.
  std::atomic<int> waiting{0};
  jobs = std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(paths.size(), 1));
  BatchOptions shared = options;
  // A batch holds at most eight descriptors per file of a group: the form
  // and its text of the group being converted, of the one being committed
  // and of the one moved before it, its folder's at the flush, and a form
  // waiting for its closer.
  // Groups shrink so that no form fails to open for want of one, with room
  // left for what the caller holds.
  const std::size_t descriptors = RaiseOpenFileLimit();
  const std::size_t per_batch = (descriptors > 64 ? descriptors - 64 : 8) / jobs;
  shared.group_size = std::clamp<std::size_t>(per_batch / 8, 1, std::max<std::size_t>(options.group_size, 1));
  shared.commit_behind = true;
  shared.closing_threads = std::max<std::size_t>(options.closing_threads, 32 / jobs);
  if (jobs > 1) {
    shared.waiting = [&waiting, &options](bool starts) {
      waiting += starts ? 1 : -1;
      if (options.waiting) options.waiting(starts);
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
        batch.Add(path);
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
