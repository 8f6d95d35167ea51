// Helpers shared by the core tests that run under GoogleTest: an exception
// check, temporary folders, runs of quillgate-cli and a process that holds a
// lock. Form bytes come from testing/form_builder.h.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Checks that `statement` throws `kind` with exactly `message`.
#define EXPECT_THROW_MSG(statement, kind, message)                        \
  do {                                                                    \
    try {                                                                 \
      statement;                                                          \
      ADD_FAILURE() << "expected " #kind " \"" << (message) << "\"";      \
    } catch (const kind& error) {                                         \
      EXPECT_EQ(std::string(message), std::string(error.what()));         \
    }                                                                     \
  } while (false)

namespace quillgate::testing {

// Every entry below a folder by relative path: a file's bytes, "<folder>"
// for a folder, "-> target" for a symbolic link (never followed).
using Snapshot = std::map<std::string, std::string>;

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The full path of `name` inside: path() + "/" + name.
  std::string Path(std::string_view name) const;

  // Writes each file of `files` (replacing one that is there), making the
  // folders on its way; an entry "<folder>" makes a folder.
  void Make(const Snapshot& files) const;
  Snapshot Files() const;

  // The whole content of a file; empty when it cannot be read.
  static std::string Read(const std::filesystem::path& path);

 private:
  std::string path_;
};

struct CliRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Runs quillgate-cli with `args` in `folder` and waits for it, with the "C"
// locale and nothing else in the environment. Standard output and error are
// captured, except that standard error goes to a new terminal when
// `terminal` is given: then *terminal is the terminal's master side, which
// the caller reads and closes.
CliRun RunCli(const TempFolder& folder, const std::vector<std::string>& args,
              int* terminal = nullptr);

// Runs quillgate-cli as RunCli does, but with standard output on `out_fd`
// (a pipe whose reader has gone, /dev/full); `out` stays empty.
CliRun RunCliWithOutput(const TempFolder& folder, const std::vector<std::string>& args,
                        int out_fd);

// Starts quillgate-cli with `args` in `folder` without waiting, with the "C"
// locale and nothing else in the environment; its standard output goes to
// the file `out_path` (made anew), its standard error to `err_fd`
// (/dev/null when -1). Gives the child's process id.
pid_t StartCli(const TempFolder& folder, std::vector<std::string> args, const std::string& out_path,
               int err_fd = -1);

// Another process holds `path` locked with `operation` (LOCK_EX or LOCK_SH)
// for the life of this object, as a conversion at work elsewhere does.
class LockingProcess {
 public:
  LockingProcess(const std::string& path, int operation);
  ~LockingProcess();
  LockingProcess(const LockingProcess&) = delete;
  LockingProcess& operator=(const LockingProcess&) = delete;

 private:
  pid_t child_;
  int release_[2];
};

}  // namespace quillgate::testing
