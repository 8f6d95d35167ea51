#include "platform/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillgate {
namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
  return std::int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

PathAttributes FromStat(const struct stat& info) {
  PathAttributes attributes;
  attributes.is_folder = S_ISDIR(info.st_mode);
  attributes.is_regular_file = S_ISREG(info.st_mode);
  attributes.is_pipe = S_ISFIFO(info.st_mode);
  attributes.device = info.st_dev;
  attributes.inode = info.st_ino;
  attributes.size = info.st_size;
  attributes.mode = info.st_mode & 07777;
  attributes.owner = info.st_uid;
  attributes.group = info.st_gid;
  attributes.modified_ns = Nanoseconds(info.st_mtim);
  attributes.changed_ns = Nanoseconds(info.st_ctim);
  return attributes;
}

// The attributes of the path itself (lstat): a link is neither a folder nor
// a regular file.
std::optional<PathAttributes> ReadOwnAttributes(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  PathAttributes attributes = FromStat(info);
  attributes.is_link = S_ISLNK(info.st_mode);
  return attributes;
}

}  // namespace

bool MoveFileByLink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    // Both names lead to the file now; take the new one away again so that
    // the failed move leaves things as they were.
    int error = errno;
    unlink(to.c_str());
    errno = error;
    return false;
  }
  return true;
}

std::optional<PathAttributes> ReadPathAttributes(const std::string& path, std::string* failure) {
  auto fail = [failure]() -> std::optional<PathAttributes> {
    if (failure != nullptr) *failure = std::strerror(errno);
    return std::nullopt;
  };
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return fail();
  if (!S_ISLNK(info.st_mode)) return FromStat(info);
  if (stat(path.c_str(), &info) != 0) return fail();
  PathAttributes attributes = FromStat(info);
  attributes.is_link = true;
  return attributes;
}

bool NameInUse(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string FileNameKey(std::string_view name) { return std::string(name); }

std::optional<PathAttributes> ReadDescriptorAttributes(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return std::nullopt;
  return FromStat(info);
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS: the file system or the kernel lacks the flag; a hard
  // link fails on an existing name just the same.
  if (errno == EINVAL || errno == ENOSYS) return MoveFileByLink(from, to);
  return false;
}

bool MoveFileOver(const std::string& from, const std::string& to, DeviceId to_device,
                  InodeId to_inode) {
  std::optional<PathAttributes> target = ReadOwnAttributes(to);
  if (!target || target->device != to_device || target->inode != to_inode) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

std::vector<FolderEntry> ListFolder(const std::string& path, std::string* failure) {
  std::vector<FolderEntry> entries;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) {
    if (failure != nullptr) *failure = std::strerror(errno);
    return entries;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder);
    if (entry == nullptr) {
      // The end, or a listing cut short: what was read is not all there is.
      if (errno != 0 && failure != nullptr) *failure = std::strerror(errno);
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    EntryKind kind = entry->d_type == DT_REG   ? EntryKind::kFile
                     : entry->d_type == DT_DIR ? EntryKind::kFolder
                                               : EntryKind::kUnknown;
    entries.push_back({name, kind});
  }
  closedir(folder);
  return entries;
}

bool CreateFolderChain(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  auto is_folder = [](const std::string& p) {
    std::optional<PathAttributes> attributes = ReadPathAttributes(p);
    return attributes && attributes->is_folder;
  };
  if (path.empty() || path == "/" || is_folder(path)) return true;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    if (!CreateFolderChain(parent)) return false;
  }
  return mkdir(path.c_str(), 0777) == 0;
}

std::string CurrentWorkingFolder() {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

namespace {

// Threads that flush files for every caller of SyncFiles. They are made at
// the first flush and kept: a batch flushes two rounds per group, and
// starting sixteen threads for each round cost more processor time than
// the flushes themselves. Never destroyed, so that no thread outlives it.
class SyncPool {
 public:
  // A child made by fork has none of the threads, and may have the lock in
  // the state one of them left it: it starts a pool of its own.
  static SyncPool& Instance() {
    static std::atomic<SyncPool*> pool{nullptr};
    SyncPool* current = pool.load();
    if (current && current->owner_ == getpid()) return *current;
    auto* fresh = new SyncPool;  // one left by the parent stays unused
    if (pool.compare_exchange_strong(current, fresh)) return *fresh;
    delete fresh;  // another thread made one first; it has no threads yet
    return *current;
  }

  // Flushes every fd of `fds`, with the pool's threads and the caller's.
  std::vector<int> Sync(const std::vector<int>& fds, bool contents_only) {
    Call call{&fds, contents_only, std::vector<int>(fds.size(), 0), fds.size()};
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < fds.size(); ++i) queue_.push_back({&call, i});
      AddThreads(std::min(fds.size(), kThreads) - 1);
    }
    work_.notify_all();
    std::unique_lock lock(mutex_);
    while (call.remaining > 0) {
      if (queue_.empty()) {
        done_.wait(lock);
      } else {
        RunOne(lock);
      }
    }
    return std::move(call.errors);
  }

 private:
  // As many flushes at once as the disk's queue takes with profit.
  static constexpr std::size_t kThreads = 16;

  struct Call {
    const std::vector<int>* fds;
    bool contents_only;
    std::vector<int> errors;
    std::size_t remaining;
  };
  struct Task {
    Call* call;
    std::size_t index;
  };

  // With the lock held; gives it up while the flush runs.
  void RunOne(std::unique_lock<std::mutex>& lock) {
    Task task = queue_.front();
    queue_.pop_front();
    const int fd = (*task.call->fds)[task.index];
    const bool contents_only = task.call->contents_only;
    lock.unlock();
    int result;
    while ((result = contents_only ? fdatasync(fd) : fsync(fd)) != 0 && errno == EINTR) {
    }
    const int error = result != 0 ? errno : 0;
    lock.lock();
    task.call->errors[task.index] = error;
    if (--task.call->remaining == 0) done_.notify_all();
  }

  void AddThreads(std::size_t wanted) {
    while (threads_ < std::min(wanted, kThreads - 1)) {
      try {
        std::thread([this] { Serve(); }).detach();
      } catch (const std::system_error&) {
        return;  // the callers flush what the threads would have
      }
      ++threads_;
    }
  }

  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !queue_.empty(); });
      RunOne(lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Task> queue_;
  std::size_t threads_ = 0;
  const pid_t owner_ = getpid();
};

}  // namespace

std::vector<std::string> SyncFiles(const std::vector<int>& fds, bool contents_only) {
  std::vector<std::string> failures(fds.size());
  if (fds.empty()) return failures;
  const std::vector<int> errors = SyncPool::Instance().Sync(fds, contents_only);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (errors[i] != 0) failures[i] = std::strerror(errors[i]);
  }
  return failures;
}

std::size_t RaiseOpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

namespace {

// Linux reports the write errors of a file system's files through syncfs
// from 5.8 on; before, syncfs said nothing of them.
bool SyncfsReportsWriteErrors() {
  static const bool reports = [] {
    struct utsname name;
    int major = 0;
    int minor = 0;
    if (uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
}

// File systems whose syncfs writes out every file's data and metadata:
// ext2 to ext4, XFS, Btrfs and F2FS. Others (one in user space, say) may
// answer syncfs without writing anything.
bool SyncfsWritesEverything(int fd) {
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0xF2F52010:  // F2FS
      return true;
    default:
      return false;
  }
}

// The bytes that every program has written and that are not on the disk
// yet (/proc/meminfo's Dirty and Writeback); -1 when that cannot be told.
std::int64_t UnwrittenBytes() {
  std::ifstream info("/proc/meminfo");
  std::string key;
  std::int64_t kilobytes = 0;
  std::int64_t total = 0;
  int found = 0;
  while (found < 2 && info >> key >> kilobytes) {
    if (key == "Dirty:" || key == "Writeback:") {
      total += kilobytes * 1024;
      ++found;
    }
    info.ignore(256, '\n');
  }
  return found == 2 ? total : -1;
}

// What others may leave unwritten for one flush of the file system to pay
// for: about half a second of a disk's writing, which covers a tree of
// forms copied just before the run (the first flush writes it, the others
// are quick). Beyond it, files flushed one by one wait less (a batch beside
// a program writing 4 GB took half as long again with syncfs).
constexpr std::int64_t kOthersUnwrittenLimit = 128 << 20;

// fdatasync, again when a signal broke it off; the system's reason when it
// failed, else nothing.
std::string SyncContents(int fd) {
  int result;
  while ((result = fdatasync(fd)) != 0 && errno == EINTR) {
  }
  return result == 0 ? std::string() : std::strerror(errno);
}

}  // namespace

std::vector<std::string> SyncFolderEntries(const std::vector<std::string>& folders) {
  std::vector<std::string> failures(folders.size());
  std::vector<int> fds;
  std::vector<std::size_t> opened;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const int fd = open(folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      failures[i] = LastErrorText();
      continue;
    }
    fds.push_back(fd);
    opened.push_back(i);
  }
  // A folder's entries are its metadata: fsync, not fdatasync.
  const std::vector<std::string> synced = SyncFiles(fds, false);
  for (std::size_t k = 0; k < fds.size(); ++k) {
    failures[opened[k]] = synced[k];
    close(fds[k]);
  }
  return failures;
}

std::vector<std::string> SyncFileContents(const std::vector<int>& fds,
                                          std::vector<bool>* whole_system) {
  std::vector<std::string> failures(fds.size());
  std::vector<bool> flushed_whole(fds.size(), false);
  std::vector<std::size_t> one_by_one;
  // The files of each file system, in the order given.
  std::vector<std::pair<dev_t, std::vector<std::size_t>>> systems;
  std::int64_t own = 0;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    struct stat info;
    if (!SyncfsReportsWriteErrors() || fstat(fds[i], &info) != 0) {
      one_by_one.push_back(i);
      continue;
    }
    own += info.st_size;
    auto system = std::find_if(systems.begin(), systems.end(),
                               [&](const auto& s) { return s.first == info.st_dev; });
    if (system == systems.end()) system = systems.insert(systems.end(), {info.st_dev, {}});
    system->second.push_back(i);
  }
  const std::int64_t unwritten = systems.empty() ? -1 : UnwrittenBytes();
  const bool whole = unwritten >= 0 && unwritten - own <= kOthersUnwrittenLimit;
  for (const auto& [device, files] : systems) {
    const int first = fds[files.front()];
    if (!whole || !SyncfsWritesEverything(first) || syncfs(first) != 0) {
      one_by_one.insert(one_by_one.end(), files.begin(), files.end());
      continue;
    }
    // syncfs can leave the last metadata it wrote in the disk's cache (ext4
    // without a journal writes it after its cache flush): a flush of one
    // file writes that cache out. Should it fail, nothing is sure.
    failures[files.front()] = SyncContents(first);
    if (!failures[files.front()].empty()) {
      one_by_one.insert(one_by_one.end(), files.begin() + 1, files.end());
      continue;
    }
    for (std::size_t i : files) flushed_whole[i] = true;
  }
  std::vector<int> single;
  for (std::size_t i : one_by_one) single.push_back(fds[i]);
  const std::vector<std::string> reasons = SyncFiles(single, true);
  for (std::size_t k = 0; k < one_by_one.size(); ++k) failures[one_by_one[k]] = reasons[k];
  if (whole_system != nullptr) *whole_system = std::move(flushed_whole);
  return failures;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view NameOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  return folder + "/" + std::string(name);
}

std::string WithFileNameAsStored(const std::string& path) { return path; }

std::string LastErrorText() { return std::strerror(errno); }

}  // namespace quillgate
