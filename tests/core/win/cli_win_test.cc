// The command line as a Windows user meets it: batches larger than the C
// runtime's table of descriptors, and two runs (or a run and a restore) on
// the same forms at once, where Windows's share modes decide who may open
// what.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/test_support.h"
#include "platform/file_services.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

using testing::BinaryForm;
using testing::CliRun;
using testing::Crlf;
using testing::Hex;
using testing::RunCli;
using testing::ShortString;
using testing::Snapshot;
using testing::TempFolder;

const std::string kForm = BinaryForm(ShortString("Left") + Hex("03 64 00"));
const std::string kFormText = Crlf("object Form1: TForm1\n  Left = 100\nend\n");

std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// A file open for writing and locked, as another run holds the text it
// writes or has just put in place: nobody may open it without sharing
// writes, and its lock tells a conversion at work.
class HeldAsAnotherRunHoldsIt {
 public:
  explicit HeldAsAnotherRunHoldsIt(const std::string& path)
      : handle_(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    OVERLAPPED at{};
    locked_ = handle_ != INVALID_HANDLE_VALUE &&
              LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at);
  }
  ~HeldAsAnotherRunHoldsIt() { Release(); }
  bool locked() const { return locked_; }
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
  bool locked_ = false;
};

// Forms named so that a folder lists them in the order made.
std::string FormName(std::size_t i) {
  std::string number = std::to_string(i);
  return "F" + std::string(6 - number.size(), '0') + number + ".dfm";
}

// Every form converted, however many more there are than the C runtime has
// descriptors for, with one job and with one per core, in one folder and
// in many.
TEST(WindowsCli, ConvertsMoreFormsThanTheRuntimeHasDescriptors) {
  const std::size_t count = RaiseOpenFileLimit() + 100;
  struct Case {
    std::vector<std::string> jobs;
    std::size_t folders;
  } cases[] = {{{"--jobs", "1"}, 1}, {{}, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folders) + " folders");
    TempFolder folder;
    Snapshot forms;
    Snapshot texts;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string sub = "t/d" + std::to_string(i % c.folders);
      forms[sub + "/" + FormName(i)] = kForm;
      texts[sub] = "<folder>";
      texts[sub + "/" + FormName(i)] = kFormText;
    }
    texts["t"] = "<folder>";
    folder.Make(forms);
    std::vector<std::string> args{"convert", "--codepage", "1252"};
    args.insert(args.end(), c.jobs.begin(), c.jobs.end());
    args.push_back("t");
    CliRun run = RunCli(folder, args);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.err.substr(0, 2000));
    EXPECT_EQ(std::to_string(count) + " converted, 0 already text, 0 not converted\n", run.out);
    EXPECT_TRUE(texts == folder.Files());
  }
}

// The hidden text of a conversion at work is no leftover, and a form whose
// text another run has just put in place is waited for, not refused for a
// sharing violation.
TEST(WindowsCli, WhatAnotherRunHoldsIsWaitedForNotRefused) {
  TempFolder folder;
  const std::string hidden = ".b.dfm.quillgate-Ab12Cd";
  folder.Make({{"a.dfm", kFormText}, {"b.dfm", kForm}, {hidden, "object"}});
  HeldAsAnotherRunHoldsIt writing(folder.Path(hidden));
  ASSERT_TRUE(writing.locked());
  CliRun run = RunCli(folder, {"check", "."});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("./b.dfm\n", run.out);
  EXPECT_EQ("", run.err);

  HeldAsAnotherRunHoldsIt text(folder.Path("a.dfm"));
  ASSERT_TRUE(text.locked());

  run = RunCli(folder, {"convert", "--codepage", "1252", "--wait", "1", "a.dfm", "b.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: waiting up to 1 s for a.dfm: another program holds it locked (Ctrl-C "
            "stops)\nquillgate-cli: a.dfm: not converted: another program holds it locked; it is "
            "left to that program\n",
            run.err);
  EXPECT_EQ("1 converted, 0 already text, 1 not converted\n", run.out);

  run = RunCli(folder, {"restore", hidden});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: " + hidden + " is in use by another process; left as it is\n", run.err);

  text.Release();
  writing.Release();
  run = RunCli(folder, {"convert", "--codepage", "1252", "a.dfm"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("0 converted, 1 already text, 0 not converted\n", run.out);
  run = RunCli(folder, {"restore", hidden});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ((Snapshot{{"a.dfm", kFormText}, {"b.dfm", kFormText}}), folder.Files());
}

// Two conversions of one tree started a moment apart share it: each form is
// converted by one of them and found as text by the other, and neither
// fails.
TEST(WindowsCli, TwoRunsAtOnceShareTheWork) {
  TempFolder folder;
  Snapshot forms;
  Snapshot texts{{"t", "<folder>"}};
  constexpr std::size_t kCount = 600;
  for (std::size_t i = 0; i < kCount; ++i) {
    forms["t/" + FormName(i)] = kForm;
    texts["t/" + FormName(i)] = kFormText;
  }
  folder.Make(forms);
  HANDLE first = testing::StartCliProcess(folder, {"convert", "--codepage", "1252", "t"});
  // The second starts once the first is at work: a hidden text or a text
  // is there.
  for (bool started = false; !started && WaitForSingleObject(first, 0) == WAIT_TIMEOUT;) {
    for (const FolderEntry& entry : ListFolder(folder.Path("t"))) {
      if (entry.name.starts_with(".") || entry.name.ends_with(".bindfm")) started = true;
    }
  }
  CliRun second = RunCli(folder, {"convert", "--codepage", "1252", "t"});
  WaitForSingleObject(first, INFINITE);
  DWORD first_status = 0;
  GetExitCodeProcess(first, &first_status);
  CloseHandle(first);
  EXPECT_EQ(0u, first_status);
  EXPECT_EQ(0, second.status) << second.err.substr(0, 2000);
  EXPECT_EQ(std::string::npos, second.err.find("not converted")) << second.err.substr(0, 2000);
  EXPECT_EQ(std::string::npos, second.err.find("interrupted")) << second.err.substr(0, 2000);
  EXPECT_TRUE(second.out.ends_with(" not converted\n") && second.out.find(" 0 not converted") != std::string::npos)
      << second.out;
  EXPECT_TRUE(texts == folder.Files());
}

}  // namespace
}  // namespace quillgate
