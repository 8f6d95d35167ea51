// Converting one form file in place, on real files in a temporary folder:
// after every outcome the whole folder is compared byte for byte.
#include "files/uEncConv.h"
#include "files/form_file_batch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/test_support.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;
using testing::BinaryForm;
using testing::Crlf;
using testing::Hex;
using testing::LockingProcess;
using testing::ShortString;
using testing::Snapshot;
using testing::TempFolder;

// object Form1: TForm1 / Left = 100 / Caption = 'Hello' / end
const std::string kForm = BinaryForm(ShortString("Left") + Hex("03 64 00") +
                                     ShortString("Caption") + Hex("06") + ShortString("Hello"));
const std::string kFormText = Crlf("object Form1: TForm1\n  Left = 100\n  Caption = 'Hello'\nend\n");

// The outcomes that give true or false, each on a folder holding a.dfm and
// the `extra` files; `after` is the whole folder afterwards.
struct OutcomeCase {
  const char* name;
  std::string bytes;
  Snapshot extra;
  bool result;
  std::string failure;
  Snapshot after;
};

class ConvertFormFileOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ConvertFormFileOutcome, LeavesExactlyTheseFiles) {
  const OutcomeCase& c = GetParam();
  TempFolder folder;
  folder.Make({{"a.dfm", c.bytes}});
  folder.Make(c.extra);

  FileConversionReport report;
  EXPECT_EQ(c.result, ConvertFormFileWithReport(folder.Path("a.dfm"), report));
  EXPECT_EQ(c.failure, report.failure.substr(0, c.failure.size()));
  EXPECT_NE(BackupFate::kHoldsForm, report.backup);
  EXPECT_EQ(c.after, folder.Files());
}

const std::string kTruncated = kForm.substr(0, kForm.size() - 9);
const std::string kNotAForm = Crlf("object Form1: TForm1\nend\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertFormFileOutcome,
    ::testing::Values(
        OutcomeCase{"Converted", kForm, {}, true, "", {{"a.dfm", kFormText}, {"a.bindfm", kForm}}},
        OutcomeCase{"TextForm", kNotAForm, {}, false, "not a binary form file", {{"a.dfm", kNotAForm}}},
        // Every name is told what it is.
        OutcomeCase{"Empty", "", {}, false, "not a form file (an empty file)", {{"a.dfm", ""}}},
        OutcomeCase{"OneByte", Hex("FF"), {}, false, "not a form file", {{"a.dfm", Hex("FF")}}},
        OutcomeCase{"TwoBytes", Hex("FF 0A"), {}, false, "not a form file",
                    {{"a.dfm", Hex("FF 0A")}}},
        OutcomeCase{"Utf16", Hex("FF FE 6F 00 62 00"), {}, false,
                    "not a form file (a UTF-16 text, which no form reader takes)",
                    {{"a.dfm", Hex("FF FE 6F 00 62 00")}}},
        OutcomeCase{"StreamWithoutHeader", kForm.substr(10), {}, false,
                    "a damaged binary form file: it begins with 00, not FF 0A 00, and its signature "
                    "TPF0 lies at byte 1",
                    {{"a.dfm", kForm.substr(10)}}},
        OutcomeCase{"FirstByteDamaged", "\xFE" + kForm.substr(1), {}, false,
                    "a damaged binary form file: it begins with FE 0A 00, not FF 0A 00, and its "
                    "signature TPF0 lies at byte 11",
                    {{"a.dfm", "\xFE" + kForm.substr(1)}}},
        // Damaged streams: put back unchanged, no backup left.
        OutcomeCase{"HeaderOnly", Hex("FF 0A 00"), {}, false, "Stream read error",
                    {{"a.dfm", Hex("FF 0A 00")}}},
        OutcomeCase{"Truncated", kTruncated, {}, false, "Stream read error", {{"a.dfm", kTruncated}}},
        OutcomeCase{"BadSignature", Hex("FF 0A 00 00 30 10 00 00 00 00") + "TPF1", {}, false,
                    "Invalid stream format",
                    {{"a.dfm", Hex("FF 0A 00 00 30 10 00 00 00 00") + "TPF1"}}},
        // The backup name is taken: refused before anything is written.
        OutcomeCase{"BackupIsAFile", kForm, {{"a.bindfm", "kept from before"}}, false,
                    "its backup name ", {{"a.dfm", kForm}, {"a.bindfm", "kept from before"}}},
        OutcomeCase{"BackupIsAFolder", kForm, {{"a.bindfm", "<folder>"}, {"a.bindfm/x", "x"}},
                    false, "its backup name ",
                    {{"a.dfm", kForm}, {"a.bindfm", "<folder>"}, {"a.bindfm/x", "x"}}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST(ConvertFormFile, OtherErrorGoesOnAfterPuttingTheFileBack) {
  // A single holding a signaling NaN: EInvalidOp, which is no stream error.
  const std::string form = BinaryForm(ShortString("Ratio") + Hex("0F 01 00 80 7F"));
  TempFolder folder;
  folder.Make({{"a.dfm", form}});
  EXPECT_THROW_MSG(ConvertFormFile(folder.Path("a.dfm")), EInvalidOp,
                   "Invalid floating point operation");
  EXPECT_EQ((Snapshot{{"a.dfm", form}}), folder.Files());
}

TEST(ConvertFormFile, CountsCharactersTheCodePageLacks) {
  // Hint = wide string "A" U+4E2D, which code page 1252 cannot hold.
  const std::string form = BinaryForm(ShortString("Hint") + Hex("12 02 00 00 00 41 00 2D 4E"));
  int code_page = AnsiCodePage();
  SetCodePage(1252);
  TempFolder folder;
  folder.Make({{"a.dfm", form}});
  ConversionStats stats;
  EXPECT_TRUE(ConvertFormFile(folder.Path("a.dfm"), &stats));
  EXPECT_EQ(1u, stats.lost_characters);
  EXPECT_EQ((Snapshot{{"a.dfm", Crlf("object Form1: TForm1\n  Hint = 'A?'\nend\n")},
                      {"a.bindfm", form}}),
            folder.Files());
  SetCodePage(code_page);
}

// A writer in a forked process and resource limits: POSIX only (Windows: windows_files_test).
#ifndef _WIN32
TEST(IsBinaryFormFile, FailsForWhatCannotBeOpened) {
  TempFolder folder;
  fs::create_directory(folder.Path("sub.dfm"));
  for (const std::string& path : {folder.Path("missing.dfm"), folder.Path("sub.dfm")}) {
    EXPECT_THROW_MSG(IsBinaryFormFile(path), EFOpenError, "Cannot open file " + path);
    EXPECT_THROW_MSG(ConvertFormFile(path), EFOpenError, "Cannot open file " + path);
  }
  EXPECT_EQ((Snapshot{{"sub.dfm", "<folder>"}}), folder.Files());
}

// Runs `body` in a child process and gives what it wrote to the pipe.
template <typename Body>
std::string InChild(Body body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string out;
    try {
      out = body();
    } catch (const std::exception& error) {
      out = std::string("exception: ") + error.what();
    }
    (void)!write(pipe_fds[1], out.data(), out.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

TEST(ConvertFormFile, FullDiskPutsTheFileBack) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  // A file-size limit stands in for a full disk: writes past it come up short.
  std::string out = InChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    FileConversionReport report;
    bool converted = ConvertFormFileWithReport(folder.Path("a.dfm"), report);
    return std::string(converted ? "true " : "false ") + report.failure;
  });
  // The error's message, then what the system said.
  EXPECT_EQ("false Stream write error: File too large", out);
  EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
}

TEST(ConvertFormFile, OutputThatCannotBeCreatedPutsTheFileBack) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks need free descriptors.
  GTEST_SKIP() << "descriptor limit not usable under the sanitizers";
#endif
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  // Room for exactly one more descriptor: the backup opens, the output not.
  std::string out = InChild([&] {
    int lowest_free = dup(0);
    close(lowest_free);
    rlimit limit{static_cast<rlim_t>(lowest_free + 1), static_cast<rlim_t>(lowest_free + 1)};
    setrlimit(RLIMIT_NOFILE, &limit);
    FileConversionReport report;
    bool converted = ConvertFormFileWithReport(folder.Path("a.dfm"), report);
    return std::string(converted ? "true " : "false ") + report.failure;
  });
  EXPECT_EQ("false cannot create its text in " + folder.path() + ": Too many open files", out);
  EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
}
#endif

// A batch that waits only briefly for a lock held elsewhere.
FormFileBatch BriefBatch(bool leave_busy_files, std::vector<FileConversionReport>& reports) {
  BatchOptions options;
  options.lock_wait = std::chrono::milliseconds(50);
  options.leave_busy_files = leave_busy_files;
  return FormFileBatch(options, [&](const FileConversionReport& r) { reports.push_back(r); });
}

TEST(ConvertFormFile, FileLockedByAnotherProcessIsLeftAlone) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  const std::string path = folder.Path("a.dfm");
  // Another converter holds it, or a reader that shares only the binary test.
  for (int operation : {LOCK_EX, LOCK_SH}) {
    LockingProcess other(path, operation);
    if (operation == LOCK_EX) {
      EXPECT_THROW_MSG(IsBinaryFormFile(path), EFOpenError, "Cannot open file " + path);
    } else {
      EXPECT_TRUE(IsBinaryFormFile(path));
    }
    std::vector<FileConversionReport> reports;
    {
      FormFileBatch batch = BriefBatch(false, reports);
      EXPECT_THROW_MSG(batch.Add(path), EFOpenError, "Cannot open file " + path);
    }
    {
      FormFileBatch batch = BriefBatch(true, reports);
      batch.Add(path);
      batch.Commit();
    }
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(FileOutcome::kBusy, reports[0].outcome);
    EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
  }
}

TEST(ConvertFormFile, WaitsForAnotherProcessToLetGo) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  const std::string path = folder.Path("a.dfm");
  std::optional<LockingProcess> other(std::in_place, path, LOCK_EX);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.reset();
  });
  EXPECT_TRUE(ConvertFormFile(path));
  release.join();
  EXPECT_EQ((Snapshot{{"a.dfm", kFormText}, {"a.bindfm", kForm}}), folder.Files());
}

struct ExtensionCase {
  int code_page;
  std::string path;
  std::string expected;
};

TEST(ReplaceExtension, Table) {
  const ExtensionCase cases[] = {
      {1252, "/p/Form1.dfm", "/p/Form1.bindfm"},
      {1252, "/My.Forms/Main", "/My.Forms/Main.bindfm"},
      {1252, "/p/Main.", "/p/Main.bindfm"},
      {1252, "/p/.dfm", "/p/.bindfm"},
      {1252, "/p/a.b.dfm", "/p/a.b.bindfm"},
      {1252, "Main", "Main.bindfm"},
      {1252, "", ".bindfm"},
      {1252, "/p/", "/p/.bindfm"},
      {1252, "/p/a.x:y", "/p/a.bindfm"},          // ":" is an ordinary byte
      {1252, "/p/a:b", "/p/a:b.bindfm"},
      {1252, std::string("/p/a.\0b", 7), "/p/a.bindfm"},  // a zero byte stops nothing
      {1252, "/p/a.x\x81.", "/p/a.x\x81.bindfm"},
      {1252, "/p/a.b\x81/c", "/p/a.b\x81/c.bindfm"},
      // 932: the lead bytes are 81-9F and E0-FC.
      {932, "/p/\x83\x65\x83\x58\x83\x67.dfm", "/p/\x83\x65\x83\x58\x83\x67.bindfm"},
      {932, "/p/\x95\x5C.dfm", "/p/\x95\x5C.bindfm"},
      {932, "/p/a.x\x81.", "/p/a.bindfm"},         // "." as a trail byte is no dot
      // The kernel splits at every "/": the backup stays beside the file.
      {932, "/p/a.b\x81/c", "/p/a.b\x81/c.bindfm"},
      {936, "/p/src.\xE3\x81\x82/Form1", "/p/src.\xE3\x81\x82/Form1.bindfm"},
      {932, "/p/\x81\x81.dfm", "/p/\x81\x81.bindfm"},  // two lead bytes: a whole character
      {932, "/p/\x81.dfm", "/p/\x81.dfm.bindfm"},
      // Well-formed UTF-8 names, the norm on Linux, are never read as ANSI.
      {932, "/p/\xE8\xA8\xAD\xE5\xAE\x9A.dfm", "/p/\xE8\xA8\xAD\xE5\xAE\x9A.bindfm"},
      {936, "/p/\xE3\x81\x82.dfm", "/p/\xE3\x81\x82.bindfm"},
      // ... also in a folder whose name is not, as the scan reads the name.
      {932, "/\xFF/\xE8\xA8\xAD\xE5\xAE\x9A.dfm", "/\xFF/\xE8\xA8\xAD\xE5\xAE\x9A.bindfm"},
  };
  int code_page = AnsiCodePage();
  for (const ExtensionCase& c : cases) {
    SetCodePage(c.code_page);
    EXPECT_EQ(c.expected, ReplaceExtension(c.path, ".bindfm")) << c.code_page << " " << c.path;
  }
  SetCodePage(code_page);
}

}  // namespace
}  // namespace quillgate
