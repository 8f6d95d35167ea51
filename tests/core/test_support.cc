/*
 * Forks quillgate-cli for the tests on POSIX systems and gives them temporary folders to run it
 * in. Each start follows one path: the child opens its output files, puts them on descriptors 1
 * and 2 with dup2, and ends in ExecCliIn. The capturing runs wait for the child and then read and
 * remove files named after the folder, so two of them at once on one folder would share those
 * names. StartCli returns at once and leaves the waiting to its caller.
 */
#include "core/test_support.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quillgate::testing {

namespace fs = std::filesystem;

namespace {

// In a child of fork(): runs the command line in `folder`, in the C locale,
// with nothing else of the environment.
[[noreturn]] void ExecCliIn(const TempFolder& folder, const std::vector<std::string>& args) {
  // _exit, not exit: the child must not run the exit handlers or flush the buffered output it
  // copied from the test process.
  if (chdir(folder.path().c_str()) != 0) _exit(127);
  std::vector<char*> argv{const_cast<char*>(QUILLGATE_CLI_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  char locale[] = "LC_ALL=C";
  char* env[] = {locale, nullptr};
  execve(QUILLGATE_CLI_PATH, argv.data(), env);
  _exit(127);
}

void ReadStatus(int status, CliRun& run) {
  // An exit with 3 gives status 3 and signal 0; an end by SIGKILL gives status -1 and signal 9.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

TempFolder::TempFolder() {
  // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable string
  // and holds the real path afterwards.
  std::string pattern = (fs::temp_directory_path() / "quillgate-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempFolder::~TempFolder() { fs::remove_all(path_); }

std::string TempFolder::Path(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempFolder::Make(const Snapshot& files) const {
  for (const auto& [name, bytes] : files) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    if (bytes == "<folder>") {
      fs::create_directory(Path(name));
    } else {
      std::ofstream(Path(name), std::ios::binary) << bytes;
    }
  }
}

Snapshot TempFolder::Files() const {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    // Lexically: a symbolic link is named, not what it leads to.
    std::string name = entry.path().lexically_relative(path_).string();
    // Asked first because is_directory follows links: a link to a folder would otherwise be
    // recorded as "<folder>".
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      files[name] = "<folder>";
    } else {
      files[name] = Read(entry.path());
    }
  }
  return files;
}

std::string TempFolder::Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string NameTakenReason() { return std::strerror(EEXIST); }

CliRun RunCli(const TempFolder& folder, const std::vector<std::string>& args, int* terminal) {
  int pty_master = -1;
  int pty_slave = -1;
  if (terminal != nullptr && openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) != 0) {
    std::abort();
  }
  // Beside the folder, not in it, so that its snapshot shows only what the
  // program left there.
  std::string out_path = folder.path() + ".out";
  std::string err_path = out_path + ".err";
  pid_t child = fork();
  if (child == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Made even when standard error goes to the terminal, so that the parent can read and remove
    // it either way; run.err is then empty.
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(pty_slave >= 0 ? pty_slave : err, 2);
    ExecCliIn(folder, args);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (terminal != nullptr) {
    // Once the child has ended, no slave end stays open here, so the caller's read of the master
    // ends after the buffered output instead of waiting for more.
    close(pty_slave);
    *terminal = pty_master;
  }
  CliRun run;
  ReadStatus(status, run);
  run.out = TempFolder::Read(out_path);
  run.err = TempFolder::Read(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

CliRun RunCliWithOutput(const TempFolder& folder, const std::vector<std::string>& args,
                        int out_fd) {
  std::string err_path = folder.path() + ".err";
  pid_t child = fork();
  if (child == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out_fd, 1);
    dup2(err, 2);
    ExecCliIn(folder, args);
  }
  int status = 0;
  waitpid(child, &status, 0);
  CliRun run;
  ReadStatus(status, run);
  run.err = TempFolder::Read(err_path);
  fs::remove(err_path);
  return run;
}

LockingProcess::LockingProcess(const std::string& path, int operation) {
  // Two pipes, one for each direction: `ready` tells the parent that flock has returned,
  // `release_` tells the child to end.
  int ready[2];
  if (pipe(ready) != 0 || pipe(release_) != 0) std::abort();
  child_ = fork();
  if (child_ == 0) {
    // Opened in the child, since a flock lock belongs to the open file: a descriptor shared with
    // the parent would not conflict with it.
    int fd = open(path.c_str(), O_RDONLY);
    flock(fd, operation);
    (void)!write(ready[1], "x", 1);
    char byte;
    (void)!read(release_[0], &byte, 1);
    // Ending the process closes `fd`, and that gives up the lock.
    _exit(0);
  }
  // Blocks until the child has passed flock, so a test can count on the order as soon as the
  // constructor returns.
  char byte;
  (void)!read(ready[0], &byte, 1);
  close(ready[0]);
  close(ready[1]);
}

LockingProcess::~LockingProcess() {
  (void)!write(release_[1], "x", 1);
  // Waiting for the child means the lock is gone when the destructor returns, not some time later.
  waitpid(child_, nullptr, 0);
  close(release_[0]);
  close(release_[1]);
}

pid_t StartCli(const TempFolder& folder, std::vector<std::string> args, const std::string& out_path,
               int err_fd) {
  pid_t child = fork();
  if (child == 0) {
    // Opened before ExecCliIn changes folder, so a relative `out_path` counts from the test's own
    // current folder.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err_fd >= 0 ? err_fd : open("/dev/null", O_WRONLY), 2);
    ExecCliIn(folder, args);
  }
  return child;
}

}  // namespace quillgate::testing
