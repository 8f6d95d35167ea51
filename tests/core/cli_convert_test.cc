// quillgate-cli convert and check, run as a separate process on folder trees
// made in a temporary folder: exit statuses, messages, and every file's bytes.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;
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
// Hint = wide string U+4E2D: no place for it in code page 1252.
const std::string kChineseForm = BinaryForm(ShortString("Hint") + Hex("12 01 00 00 00 2D 4E"));
const std::string kTextForm = Crlf("object Form1: TForm1\nend\n");
const std::string kDamaged = kForm.substr(0, kForm.size() - 4);

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Convert, ConvertsATreeAndDeletesTheBackups) {
  TempFolder folder;
  folder.Make({{"p/a.dfm", kForm}, {"p/sub/b.dfm", kForm}, {"p/note.txt", "n"}});
  CliRun run = RunCli(folder, {"convert", "p"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("2 converted, 0 not converted\n", run.out);
  EXPECT_EQ("", run.err);  // no progress when standard error is no terminal
  EXPECT_EQ((Snapshot{{"p", "<folder>"}, {"p/a.dfm", kFormText}, {"p/sub", "<folder>"},
                      {"p/sub/b.dfm", kFormText}, {"p/note.txt", "n"}}),
            folder.Files());
}

TEST(Convert, TextFormFilesAreReportedButAreNothingToDo) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}, {"t.dfm", kTextForm}});
  CliRun run = RunCli(folder, {"convert", "."});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("1 converted, 1 not converted\n", run.out);
  EXPECT_EQ("quillgate-cli: ./t.dfm: not converted: not a binary form file\n", run.err);
  EXPECT_EQ((Snapshot{{"a.dfm", kFormText}, {"t.dfm", kTextForm}}), folder.Files());
}

TEST(Convert, ShowsProgressOnATerminal) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}, {"t.dfm", kTextForm}});
  int terminal = -1;
  CliRun run = RunCli(folder, {"convert", "a.dfm", "t.dfm"}, &terminal);
  std::string shown;
  char buffer[512];
  ssize_t n;
  while ((n = read(terminal, buffer, sizeof buffer)) > 0) shown.append(buffer, n);
  close(terminal);
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(Contains(shown, "[0/2] a.dfm")) << shown;
  EXPECT_TRUE(Contains(shown, "[1/2] t.dfm")) << shown;
  EXPECT_TRUE(Contains(shown, "t.dfm: not converted: not a binary form file")) << shown;
}

TEST(Convert, KeepBackup) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  CliRun run = RunCli(folder, {"convert", "--keep-backup", "a.dfm"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ((Snapshot{{"a.dfm", kFormText}, {"a.bindfm", kForm}}), folder.Files());
}

TEST(Convert, FailuresAreReportedAndLeaveTheFilesAsTheyWere) {
  TempFolder folder;
  const Snapshot before{{"good.dfm", kForm},
                        {"bad.dfm", kDamaged},
                        {"taken.dfm", kForm},
                        {"taken.bindfm", "an old backup"}};
  folder.Make(before);
  CliRun run = RunCli(folder, {"convert", "."});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("1 converted, 2 not converted\n", run.out);
  EXPECT_TRUE(Contains(run.err, "quillgate-cli: ./bad.dfm: not converted: Stream read error\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "quillgate-cli: ./taken.dfm: not converted: cannot move it to "
                                "./taken.bindfm: File exists\n"))
      << run.err;
  Snapshot after = before;
  after["good.dfm"] = kFormText;
  EXPECT_EQ(after, folder.Files());
}

TEST(Convert, LossyConversionKeepsTheBackup) {
  TempFolder folder;
  folder.Make({{"zh.dfm", kChineseForm}});
  CliRun run = RunCli(folder, {"convert", "--codepage", "1252", "zh.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("0 converted, 0 not converted, 1 converted with lost characters (backup kept)\n",
            run.out);
  EXPECT_TRUE(Contains(run.err, "zh.dfm: converted, but 1 character could not be written in "
                                "code page 1252 and became \"?\""))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "--codepage")) << run.err;
  EXPECT_EQ((Snapshot{{"zh.dfm", Crlf("object Form1: TForm1\n  Hint = '?'\nend\n")},
                      {"zh.bindfm", kChineseForm}}),
            folder.Files());
}

TEST(Convert, CodePageThatHoldsTheTextLosesNothing) {
  TempFolder folder;
  folder.Make({{"zh.dfm", kChineseForm}});
  CliRun run = RunCli(folder, {"convert", "--codepage=936", "zh.dfm"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ((Snapshot{{"zh.dfm", Crlf("object Form1: TForm1\n  Hint = '") + Hex("D6 D0") +
                                     Crlf("'\nend\n")}}),
            folder.Files());
}

TEST(Convert, DryRunListsAndChangesNothing) {
  TempFolder folder;
  const Snapshot before{{"p/a.dfm", kForm}, {"p/t.dfm", kTextForm}, {"p/bad.dfm", kDamaged}};
  folder.Make(before);
  CliRun run = RunCli(folder, {"convert", "--dry-run", "p"});
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(Contains(run.out, "p/a.dfm\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "p/bad.dfm\n")) << run.out;
  EXPECT_FALSE(Contains(run.out, "t.dfm")) << run.out;
  EXPECT_TRUE(Contains(run.out, "2 binary form files would be converted")) << run.out;
  Snapshot after = before;
  after["p"] = "<folder>";
  EXPECT_EQ(after, folder.Files());
}

TEST(Convert, AFileReachedTwiceIsConvertedOnce) {
  TempFolder folder;
  folder.Make({{"p/a.dfm", kForm}});
  CliRun run = RunCli(folder, {"convert", "p", "p/a.dfm", "p/"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("1 converted, 0 not converted\n", run.out);
}

TEST(Convert, HardLinksAreEachConverted) {
  TempFolder folder;
  folder.Make({{"p/a.dfm", kForm}});
  fs::create_hard_link(folder.Path("p/a.dfm"), folder.Path("p/b.dfm"));
  CliRun run = RunCli(folder, {"convert", "p", "p/a.dfm"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("2 converted, 0 not converted\n", run.out);
  EXPECT_EQ((Snapshot{{"p", "<folder>"}, {"p/a.dfm", kFormText}, {"p/b.dfm", kFormText}}),
            folder.Files());
}

TEST(Convert, NothingToDo) {
  TempFolder folder;
  folder.Make({{"empty", "<folder>"}});
  CliRun run = RunCli(folder, {"convert", "empty"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("0 converted, 0 not converted\n", run.out);
}

TEST(Convert, BadUsageChangesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"convert"},
      {"convert", "--frobnicate", "a.dfm"},
      {"convert", "--codepage", "65001", "a.dfm"},
      {"convert", "a.dfm", "--codepage"},
      {"convert", "a.dfm", "missing"},
      {"check"},
      {"check", "--keep-backup", "a.dfm"},
      {"check", "missing"},
  };
  for (const auto& args : cases) {
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}});
    CliRun run = RunCli(folder, args);
    EXPECT_EQ(2, run.status) << args.back();
    EXPECT_NE("", run.err);
    EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files()) << args.back();
  }
}

TEST(Convert, MissingPathIsNamed) {
  TempFolder folder;
  CliRun run = RunCli(folder, {"convert", "missing"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("quillgate-cli: cannot access 'missing': no such file or folder\n", run.err);
}

TEST(Check, ExitStatusTellsWhetherBinaryFormsRemain) {
  struct Case {
    Snapshot files;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{{"p/a.dfm", kForm}, {"p/t.dfm", kTextForm}}, 1, "p/a.dfm\n"},
      {{{"p/t.dfm", kTextForm}, {"p/b.bin", kForm}}, 0, ""},
      {{{"p/empty", "<folder>"}}, 0, ""},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make(c.files);
    Snapshot before = folder.Files();
    CliRun run = RunCli(folder, {"check", "p"});
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(before, folder.Files());
  }
}

TEST(Help, ExitsZero) {
  TempFolder folder;
  for (const char* command : {"convert", "check"}) {
    CliRun run = RunCli(folder, {command, "--help"});
    EXPECT_EQ(0, run.status);
    EXPECT_TRUE(Contains(run.out, "convert [--keep-backup] [--dry-run]")) << run.out;
  }
}

}  // namespace
}  // namespace quillgate
