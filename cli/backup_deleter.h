// Deletes the backups of converted files on a thread of its own. Where the
// file system discards freed blocks, deleting a file that lies on disk waits
// for the device (about as long as converting it); that wait need not hold
// up the next file.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace quillgate::cli {

class BackupDeleter {
 public:
  BackupDeleter();
  ~BackupDeleter();
  BackupDeleter(const BackupDeleter&) = delete;
  BackupDeleter& operator=(const BackupDeleter&) = delete;

  void Delete(const std::string& path);

  // Before a move to `path`: a backup of that name still to be deleted
  // would make the move fail.
  void WaitUntilDeleted(const std::string& path);

  // Deletes what is left and ends the thread.
  void Finish();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable deleted_;
  std::deque<std::string> queue_;
  std::multiset<std::string> pending_;
  bool finishing_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace quillgate::cli
