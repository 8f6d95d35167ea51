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

#ifdef _WIN32
// The lock kinds of LockingProcess, named as flock's.
inline constexpr int LOCK_SH = 1;
inline constexpr int LOCK_EX = 2;
#endif

namespace quillgate::testing {

// Skips the rest of a test on Windows, saying why.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not on Windows: " << (why)
#else
#define SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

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

// The system's reason for a move whose target name is taken, as the
// program quotes it: "File exists" on Linux.
std::string NameTakenReason();

struct CliRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
#ifdef _WIN32
  // The bytes as written: in the code page that cmd reads them in, lines
  // ended by CR LF, folders separated by "\". `out` and `err` read as the
  // Linux build writes them (UTF-8, line feeds, "/"), so that one
  // expectation serves both; print's text stays as it is in `out`.
  std::string raw_out;
  std::string raw_err;
#endif
};

// Runs quillgate-cli with `args` in `folder` and waits for it, with the "C"
// locale and nothing else in the environment. Standard output and error are
// captured, except that standard error goes to a new terminal when
// `terminal` is given: then *terminal is the terminal's master side, which
// the caller reads and closes (not on Windows).
CliRun RunCli(const TempFolder& folder, const std::vector<std::string>& args,
              int* terminal = nullptr);

#ifdef _WIN32
// Starts quillgate-cli with `args` in `folder` without waiting, its output
// discarded; gives the process's handle, which the caller closes.
void* StartCliProcess(const TempFolder& folder, const std::vector<std::string>& args);

// Starts `program` with the command line `command` in `folder`, its input
// nothing and its output and errors on the inheritable handles `out` and
// `err`; gives the process's handle, or null when it could not start.
void* StartProgram(const std::wstring& program, std::wstring command, const std::string& folder,
                   void* out, void* err);

// Waits for the process `process` to end, closes its handle and gives its
// exit code.
int WaitForExit(void* process);
#endif

// Runs quillgate-cli as RunCli does, but with standard output on `out_fd`
// (a pipe whose reader has gone, /dev/full); `out` stays empty.
#ifndef _WIN32
CliRun RunCliWithOutput(const TempFolder& folder, const std::vector<std::string>& args,
                        int out_fd);
#endif

// Starts quillgate-cli with `args` in `folder` without waiting, with the "C"
// locale and nothing else in the environment; its standard output goes to
// the file `out_path` (made anew), its standard error to `err_fd`
// (/dev/null when -1). Gives the child's process id. Not on Windows.
#ifndef _WIN32
pid_t StartCli(const TempFolder& folder, std::vector<std::string> args, const std::string& out_path,
               int err_fd = -1);
#endif

// Another process holds `path` locked with `operation` (LOCK_EX or LOCK_SH)
// for the life of this object, as a conversion at work elsewhere does. On
// Windows, where locks belong to handles, a handle of this process stands
// for it.
class LockingProcess {
 public:
  LockingProcess(const std::string& path, int operation);
  ~LockingProcess();
  LockingProcess(const LockingProcess&) = delete;
  LockingProcess& operator=(const LockingProcess&) = delete;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  pid_t child_;
  int release_[2];
#endif
};

}  // namespace quillgate::testing
