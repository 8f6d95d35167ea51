// quillgate-cli convert and check, run as a separate process on folder trees
// made in a temporary folder: exit statuses, messages, and every file's bytes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "testing/form_builder.h"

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
using testing::StartCli;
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

// A name read from the form is part of the message, a zero byte and what
// follows it too.
TEST(Convert, FailureMessageKeepsZeroBytes) {
  TempFolder folder;
  const std::string damaged = BinaryForm(ShortString(std::string("K\0x", 3)) + Hex("15"));
  folder.Make({{"a.dfm", damaged}, {"b.dfm", kForm}});
  CliRun run = RunCli(folder, {"convert", "a.dfm", "b.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("1 converted, 1 not converted\n", run.out);
  EXPECT_EQ("quillgate-cli: a.dfm: not converted: Error reading Form1.K" + std::string(1, '\0') +
                "x: 21\n",
            run.err);
  EXPECT_EQ((Snapshot{{"a.dfm", damaged}, {"b.dfm", kFormText}}), folder.Files());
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

// Ctrl-C during a batch: the file at hand is finished, the rest is left as
// it was, and the process ends by the signal.
TEST(Convert, InterruptStopsBetweenFiles) {
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    SCOPED_TRACE(jobs);
    TempFolder folder;
    // Arguments alternate a binary form with a text form whose long name makes
    // a long complaint; a small pipe that is not read stalls the run after a
    // few of them, well before its end, whatever the timing.
    const std::string padding(240, 'n');
    constexpr int kPairs = 300;  // more complaints than even a default 64 KiB pipe holds
    Snapshot before;
    std::vector<std::string> args{"convert", jobs};
    for (int i = 0; i < kPairs; ++i) {
      std::string form = "f" + std::to_string(i) + ".dfm";
      std::string text = padding + std::to_string(i) + ".dfm";
      before[form] = kForm;
      before[text] = kTextForm;
      args.push_back(text);
      args.push_back(form);
    }
    folder.Make(before);
    int err_pipe[2];
    ASSERT_EQ(0, pipe(err_pipe));
    fcntl(err_pipe[0], F_SETPIPE_SZ, 4096);
    std::string out_path = folder.path() + ".out";
    pid_t child = StartCli(folder, args, out_path, err_pipe[1]);
    close(err_pipe[1]);
    std::string err;
    char buffer[512];
    ssize_t n;
    // The first complaint shows the batch has begun, its signal handling set.
    while (err.find('\n') == std::string::npos &&
           (n = read(err_pipe[0], buffer, sizeof buffer)) > 0) {
      err.append(buffer, n);
    }
    kill(child, SIGINT);
    while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0) err.append(buffer, n);
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::string out = TempFolder::Read(out_path);
    fs::remove(out_path);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(Contains(err, "quillgate-cli: interrupted; the ")) << err;
    EXPECT_TRUE(Contains(out, " converted, ")) << out;
    // Every file converted or as it was, no backup left behind, and the end
    // of the batch not reached.
    Snapshot after = folder.Files();
    EXPECT_EQ(before.size(), after.size());
    int untouched = 0;
    for (const auto& [name, bytes] : after) {
      ASSERT_TRUE(before.contains(name)) << name;
      if (bytes == before.at(name) && bytes == kForm) ++untouched;
      if (bytes != before.at(name)) {
        EXPECT_EQ(kFormText, bytes) << name;
      }
    }
    EXPECT_GT(untouched, 0);
  }
}

// The lines on standard error, sorted: under several jobs they come in the
// order the files are finished.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(Convert, JobsGiveTheLinesCountsAndStatusOfOneJob) {
  Snapshot before{{"p/text.dfm", kTextForm},   {"p/bad.dfm", kDamaged},
                  {"p/lossy.dfm", kChineseForm}, {"p/taken.dfm", kForm},
                  {"p/taken.bindfm", "an old backup"}};
  for (int i = 0; i < 30; ++i) before["p/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".dfm"] = kForm;
  auto run = [&](const std::string& jobs, Snapshot& after) {
    TempFolder folder;
    folder.Make(before);
    CliRun result = RunCli(folder, {"convert", "--jobs", jobs, "p"});
    after = folder.Files();
    return result;
  };
  Snapshot one_after;
  const CliRun one = run("1", one_after);
  EXPECT_EQ(1, one.status);
  EXPECT_EQ("30 converted, 3 not converted, 1 converted with lost characters (backup kept)\n",
            one.out);
  EXPECT_EQ(5u, SortedLines(one.err).size()) << one.err;  // and the old backup found
  for (const char* jobs : {"2", "4"}) {
    Snapshot after;
    const CliRun several = run(jobs, after);
    EXPECT_EQ(one.status, several.status) << jobs;
    EXPECT_EQ(one.out, several.out) << jobs;
    EXPECT_EQ(SortedLines(one.err), SortedLines(several.err)) << jobs;
    EXPECT_EQ(one_after, after) << jobs;
  }
}

// Every file of a group holds descriptors until the group is flushed: under
// a low limit the groups shrink, and no form fails to open.
TEST(Convert, JobsStayWithinTheLimitOfOpenFiles) {
  TempFolder folder;
  Snapshot before;
  Snapshot expected;
  for (int i = 0; i < 200; ++i) {
    before["f" + std::to_string(i) + ".dfm"] = kForm;
    expected["f" + std::to_string(i) + ".dfm"] = kFormText;
  }
  folder.Make(before);
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  struct rlimit low = saved;
  low.rlim_cur = 120;  // the child inherits it; 4 jobs with groups of 64 would need 512
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  CliRun run = RunCli(folder, {"convert", "--jobs", "4", "."});
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("200 converted, 0 not converted\n", run.out);
  EXPECT_EQ(expected, folder.Files());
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
      {"convert", "--jobs", "0", "a.dfm"},
      {"convert", "--jobs=-1", "a.dfm"},
      {"convert", "--jobs", "2x", "a.dfm"},
      {"convert", "a.dfm", "--jobs"},
      {"check", "--jobs", "2", "a.dfm"},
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

TEST(Usage, SaysWhatIsWrong) {
  TempFolder help_folder;
  const std::string usage = RunCli(help_folder, {"--help"}).out;
  const std::string unsupported = "' (use 874, 932, 936, 949, 950 or 1250 to 1258)";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"convert"}, "no PATH given"},
      {{"convert", "--keep-backup", "--dry-run"}, "no PATH given"},
      {{"convert", "--"}, "no PATH given"},
      {{"check"}, "no PATH given"},
      {{"convert", "--frobnicate", "a.dfm"}, "unknown option '--frobnicate'"},
      {{"convert", "-x", "a.dfm"}, "unknown option '-x'"},
      {{"check", "--keep-backup", "a.dfm"}, "unknown option '--keep-backup'"},
      {{"check", "--dry-run", "a.dfm"}, "unknown option '--dry-run'"},
      {{"check", "--codepage", "936", "a.dfm"}, "unknown option '--codepage'"},
      {{"check", "--codepage=936", "a.dfm"}, "unknown option '--codepage=936'"},
      {{"convert", "a.dfm", "--codepage"}, "--codepage needs a value"},
      {{"convert", "--codepage", "65001", "a.dfm"}, "unsupported code page '65001" + unsupported},
      {{"convert", "--codepage=", "a.dfm"}, "unsupported code page '" + unsupported},
      {{"convert", "--codepage", "--", "a.dfm"}, "unsupported code page '--" + unsupported},
      // convert and check read every argument, --help or not.
      {{"convert", "--help", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"convert", "a.dfm", "--help", "--codepage", "65001"},
       "unsupported code page '65001" + unsupported},
      {{"check", "--help", "--codepage", "936"}, "unknown option '--codepage'"},
      {{"frobnicate", "a.dfm"}, "unknown command 'frobnicate'"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}});
    CliRun run = RunCli(folder, c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("quillgate-cli: " + c.message + "\n\n" + usage, run.err);
    EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
  }
}

// "-" is a path, and so is anything after "--"; a second "--" too.
TEST(Convert, DashAndWhatFollowsDoubleDashArePaths) {
  TempFolder folder;
  folder.Make({{"-", kForm}, {"-h", kForm}, {"--", kForm}, {"--keep-backup", kForm}});
  CliRun run = RunCli(folder, {"convert", "-", "--", "-h", "--", "--keep-backup"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("4 converted, 0 not converted\n", run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ((Snapshot{{"-", kFormText}, {"-h", kFormText}, {"--", kFormText},
                      {"--keep-backup", kFormText}}),
            folder.Files());
}

TEST(Check, OptionsAndPathsInAnyOrder) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}, {"-h", kForm}});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"check", "a.dfm", "--help"}, 0, ""},  // the usage text, checked below
      {{"check", "--", "-h"}, 1, "-h\n"},
      {{"check", "a.dfm", "--", "-h", "a.dfm"}, 1, "a.dfm\n-h\n"},
  };
  for (const Case& c : cases) {
    CliRun run = RunCli(folder, c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ("", run.err);
    if (c.out.empty()) {
      EXPECT_TRUE(Contains(run.out, "check PATH...")) << run.out;
    } else {
      EXPECT_EQ(c.out, run.out);
    }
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

namespace quillgate {
namespace {

TEST(Convert, ClosestFitsCountAsLost) {
  // Caption = wide "Total：１００％": 1252 has only closest fits for the last five.
  const std::string form = BinaryForm(
      ShortString("Caption") +
      Hex("12 0A 00 00 00 54 00 6F 00 74 00 61 00 6C 00 1A FF 11 FF 10 FF 10 FF 05 FF"));
  TempFolder folder;
  folder.Make({{"a.dfm", form}});
  CliRun run = RunCli(folder, {"convert", "--codepage", "1252", "a.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(Contains(run.err, "a.dfm: converted, but 5 characters could not be written in "
                                "code page 1252"))
      << run.err;
  EXPECT_EQ((Snapshot{{"a.dfm", Crlf("object Form1: TForm1\n  Caption = 'Total:100%'\nend\n")},
                      {"a.bindfm", form}}),
            folder.Files());
}

TEST(Check, LeftoversAndWhatCannotBeSearchedKeepTheGateShut) {
  struct Case {
    const char* what;
    Snapshot files;
    const char* link;  // a dangling link made as p/<link>, when given
    std::string err;
  };
  const Case cases[] = {
      {"a backup kept or left behind", {{"p/a.dfm", kFormText}, {"p/a.bindfm", kForm}}, nullptr,
       "quillgate-cli: p/a.bindfm: a binary form file kept from an earlier conversion; "
       "quillgate-cli restore puts it back in place of its form\n"},
      {"the text of an interrupted conversion", {{"p/.a.dfm.quillgate-AbC123", "obj"}}, nullptr,
       "quillgate-cli: p/.a.dfm.quillgate-AbC123: the text of an interrupted conversion; "
       "quillgate-cli restore removes it\n"},
      {"a dangling link with a form's name", {{"p/t.dfm", kTextForm}}, "gone.dfm",
       "quillgate-cli: p/gone.dfm: cannot be searched: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make(c.files);
    if (c.link) {
      ASSERT_EQ(0, symlink("nowhere", folder.Path(std::string("p/") + c.link).c_str()));
    }
    Snapshot before = folder.Files();
    CliRun run = RunCli(folder, {"check", "p"});
    EXPECT_EQ(1, run.status) << c.what;
    EXPECT_EQ("", run.out) << c.what;
    EXPECT_EQ(c.err, run.err) << c.what;
    EXPECT_EQ(before, folder.Files()) << c.what;
    // convert says the same and goes on with the rest.
    run = RunCli(folder, {"convert", "p"});
    EXPECT_TRUE(Contains(run.err, c.err)) << c.what << run.err;
  }
}

TEST(Convert, TwoRunsAtOnceConvertEachFormOnce) {
  constexpr int kForms = 300;
  TempFolder folder;
  Snapshot before;
  Snapshot expected;
  for (int i = 0; i < kForms; ++i) {
    const std::string name = "t/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".dfm";
    before[name] = kForm;
    expected[name] = kFormText;
  }
  folder.Make(before);
  for (const auto& [name, bytes] : folder.Files()) {
    if (bytes == "<folder>") expected[name] = bytes;
  }
  const std::string outs[2] = {folder.path() + ".out1", folder.path() + ".out2"};
  pid_t runs[2] = {StartCli(folder, {"convert", "t"}, outs[0]), StartCli(folder, {"convert", "t"}, outs[1])};
  int converted = 0;
  for (int i = 0; i < 2; ++i) {
    int status = 0;
    waitpid(runs[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string out = TempFolder::Read(outs[i]);
    fs::remove(outs[i]);
    int count = 0;
    ASSERT_EQ(1, std::sscanf(out.c_str(), "%d converted", &count)) << out;
    converted += count;
  }
  EXPECT_EQ(kForms, converted);
  EXPECT_EQ(expected, folder.Files());
}

}  // namespace
}  // namespace quillgate
