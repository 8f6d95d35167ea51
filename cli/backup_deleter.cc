/*
 * Hands file deletions to one worker thread through a queue; the pending set lets a caller wait
 * for a single path, and one mutex guards both.
 */
#include "cli/backup_deleter.h"

#include <utility>

#include "platform/file_services.h"

namespace quillgate::cli {

BackupDeleter::BackupDeleter() : thread_([this] { Run(); }) {}

BackupDeleter::~BackupDeleter() { Finish(); }

void BackupDeleter::Delete(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(path);
    pending_.insert(path);
  }
  work_.notify_one();
}

void BackupDeleter::WaitUntilDeleted(const std::string& path) {
  std::unique_lock lock(mutex_);
  deleted_.wait(lock, [&] { return !pending_.contains(path); });
}

void BackupDeleter::Finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  work_.notify_one();
  // The joinable test lets the destructor call this again after an explicit Finish.
  if (thread_.joinable()) thread_.join();
}

void BackupDeleter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return !queue_.empty() || finishing_; });
    // Finishing ends the loop only once the queue is drained.
    if (queue_.empty()) return;
    std::string path = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    DeleteFile(path);
    lock.lock();
    // Until here the path counts as pending, though it left the queue earlier.
    pending_.erase(pending_.find(path));
    deleted_.notify_all();
  }
}

}  // namespace quillgate::cli
