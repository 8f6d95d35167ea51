// quillgate-cli convert and check, run as a separate process on folder trees
// made in a temporary folder: exit statuses, messages, and every file's bytes.
#ifndef _WIN32
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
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
using testing::LockingProcess;
using testing::RunCli;
#ifndef _WIN32
using testing::RunCliWithOutput;
#endif
using testing::ShortString;
using testing::Snapshot;
#ifndef _WIN32
using testing::StartCli;
#endif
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
  EXPECT_EQ("2 converted, 0 already text, 0 not converted\n", run.out);
  EXPECT_EQ("", run.err);  // no progress when standard error is no terminal
  EXPECT_EQ((Snapshot{{"p", "<folder>"}, {"p/a.dfm", kFormText}, {"p/sub", "<folder>"},
                      {"p/sub/b.dfm", kFormText}, {"p/note.txt", "n"}}),
            folder.Files());
}

// A second run over a converted tree says nothing but the counts, unless
// asked to: then every file has a line, and a text form is "already text",
// no failure.
TEST(Convert, TextFormFilesAreCountedApartAndNamedOnlyWhenVerbose) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"convert", "."}, ""},
      {{"convert", "--verbose", "--jobs", "1", "."},
       "quillgate-cli: ./t.dfm: already text\nquillgate-cli: ./a.dfm: converted\n"},
      {{"convert", "-v", "--jobs", "1", "."},
       "quillgate-cli: ./t.dfm: already text\nquillgate-cli: ./a.dfm: converted\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}, {"t.dfm", kTextForm}});
    CliRun run = RunCli(folder, c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("1 converted, 1 already text, 0 not converted\n", run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ((Snapshot{{"a.dfm", kFormText}, {"t.dfm", kTextForm}}), folder.Files());
  }
}

// A pseudo-terminal: POSIX only.
#ifndef _WIN32
// All that the program showed on the terminal whose master side is
// `terminal`, which is closed then.
std::string ReadAndClose(int terminal) {
  std::string shown;
  char buffer[512];
  ssize_t n;
  while ((n = read(terminal, buffer, sizeof buffer)) > 0) shown.append(buffer, n);
  close(terminal);
  return shown;
}

TEST(Convert, ShowsProgressOnATerminal) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}, {"t.dfm", kTextForm}});
  int terminal = -1;
  CliRun run = RunCli(folder, {"convert", "--verbose", "a.dfm", "t.dfm"}, &terminal);
  const std::string shown = ReadAndClose(terminal);
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(Contains(shown, "[0/2] a.dfm")) << shown;
  EXPECT_TRUE(Contains(shown, "[1/2] t.dfm")) << shown;
  EXPECT_TRUE(Contains(shown, "t.dfm: already text")) << shown;
}

// A line feed in a name would leave the progress line behind: it shows
// escaped, as in every line. A name too long for the line is cut between whole characters.
TEST(Convert, ProgressLinesKeepOneLine) {
  TempFolder folder;
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\xe8\xa8\xad";  // U+8A2D, two columns
  folder.Make({{"new\nline.dfm", kForm}, {wide + ".dfm", kForm}});
  int terminal = -1;
  CliRun run = RunCli(folder, {"convert", "--jobs", "1", "new\nline.dfm", wide + ".dfm"}, &terminal);
  const std::string shown = ReadAndClose(terminal);
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(Contains(shown, "[0/2] new\\nline.dfm")) << shown;
  // Whole characters after "...", two columns each, within the line.
  const std::size_t from = shown.find("[1/2] ...");
  ASSERT_NE(std::string::npos, from) << shown;
  const std::size_t begin = from + 9;
  const std::size_t end = shown.find(".dfm", begin);
  ASSERT_NE(std::string::npos, end) << shown;
  const std::string kept = shown.substr(begin, end - begin);
  EXPECT_EQ(0u, kept.size() % 3) << kept;
  EXPECT_EQ(0u, kept.find("\xe8\xa8\xad")) << kept;
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(9 + kept.size() / 3 * 2 + 4, 80u) << kept;
}
#endif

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
  EXPECT_EQ("1 converted, 0 already text, 2 not converted\n", run.out);
  EXPECT_TRUE(Contains(run.err, "quillgate-cli: ./bad.dfm: not converted: Stream read error (at byte 34, in Form1, "
                    "property Left)\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "quillgate-cli: ./taken.dfm: not converted: its backup name "
                                "./taken.bindfm is taken\n"))
      << run.err;
  Snapshot after = before;
  after["good.dfm"] = kFormText;
  EXPECT_EQ(after, folder.Files());
}

// A name read from the form is part of the message, a zero byte and what
// follows it too, escaped as every control character in a line is.
TEST(Convert, FailureMessageKeepsZeroBytes) {
  TempFolder folder;
  const std::string damaged = BinaryForm(ShortString(std::string("K\0x", 3)) + Hex("15"));
  folder.Make({{"a.dfm", damaged}, {"b.dfm", kForm}});
  CliRun run = RunCli(folder, {"convert", "a.dfm", "b.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("1 converted, 0 already text, 1 not converted\n", run.out);
  // The Windows test's reading of standard error turns "\\" into "/".
#ifdef _WIN32
  const std::string name("K/000x");
#else
  const std::string name("K\\000x");
#endif
  EXPECT_EQ("quillgate-cli: a.dfm: not converted: Error reading Form1." + name +
                ": 21 (at byte 32, in Form1, property " + name + ")\n",
            run.err);
  EXPECT_EQ((Snapshot{{"a.dfm", damaged}, {"b.dfm", kFormText}}), folder.Files());
}

TEST(Convert, LossyConversionKeepsTheBackup) {
  TempFolder folder;
  folder.Make({{"zh.dfm", kChineseForm}});
  CliRun run = RunCli(folder, {"convert", "--codepage", "1252", "zh.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("0 converted, 0 already text, 0 not converted, 1 converted with lost characters (backup kept)\n",
            run.out);
  EXPECT_TRUE(Contains(run.err, "zh.dfm: converted, but 1 character cannot be written in "
                                "code page 1252 and is written as \"?\""))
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

// --dry-run converts into nothing: it names the forms that would lose
// characters or could not be converted, and changes nothing.
TEST(Convert, DryRunListsAndChangesNothing) {
  struct Case {
    Snapshot files;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{{"p/a.dfm", kForm}, {"p/t.dfm", kTextForm}}, 0,
       "p/a.dfm\n1 binary form file would be converted, 1 already text, 0 would not be converted; nothing was changed\n", ""},
      // A form whose backup name is taken would fail: it is not listed.
      {{{"p/a.dfm", kForm}, {"p/b.dfm", kForm}, {"p/b.bindfm", "taken"}}, 1,
       "p/a.dfm\n1 binary form file would be converted, 0 already text, 1 would not be converted; nothing was changed\n",
       "quillgate-cli: p/b.bindfm: named as a backup, but not a binary form file; left as it is\n"
       "quillgate-cli: p/b.dfm: would not be converted: its backup name p/b.bindfm is taken\n"},
      // A damaged form is not listed; one that would lose characters is.
      {{{"p/a.dfm", kForm}, {"p/bad.dfm", kDamaged}, {"p/zh.dfm", kChineseForm}}, 1,
       "p/a.dfm\np/zh.dfm\n2 binary form files would be converted, 0 already text, 1 would not be converted; nothing was changed\n",
       "quillgate-cli: p/bad.dfm: would not be converted: Stream read error (at byte 34, in Form1, "
       "property Left)\n"
       "quillgate-cli: p/zh.dfm: would be converted, but 1 character cannot be written in code "
       "page 1252 and is written as \"?\" or a similar character\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make(c.files);
    const Snapshot before = folder.Files();
    CliRun run = RunCli(folder, {"convert", "--dry-run", "--codepage", "1252", "p"});
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(before, folder.Files());
  }
}

// Permissions bind only a user other than root: POSIX only.
#ifndef _WIN32
// A folder that takes no new file would refuse the text: the dry run tries.
TEST(Convert, DryRunTriesTheFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes any folder";
  TempFolder folder;
  folder.Make({{"p/a.dfm", kForm}, {"q/b.dfm", kForm}});
  fs::permissions(folder.Path("p"), fs::perms::owner_write, fs::perm_options::remove);
  const Snapshot before = folder.Files();
  CliRun run = RunCli(folder, {"convert", "--dry-run", "p", "q"});
  fs::permissions(folder.Path("p"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("q/b.dfm\n1 binary form file would be converted, 0 already text, 1 would not be converted; nothing was changed\n", run.out);
  EXPECT_EQ("quillgate-cli: p/a.dfm: would not be converted: cannot create its text in p: "
            "Permission denied\n",
            run.err);
  EXPECT_EQ(before, folder.Files());
}
#endif

// Forms that would share a backup name, or whose backup name holds
// another form's backup, are refused before anything moves, each with a
// line naming the other; the dry run refuses them with the same words, and
// lists exactly the forms that the real run converts.
TEST(Convert, NoFormTakesAnotherFormsBackupName) {
  const std::string share_two = "; rename one of the two to convert both\n";
  struct Case {
    const char* what;
    Snapshot files;
    std::vector<std::string> paths;
    std::string listed;    // by the dry run, each name on its line
    std::string refusals;  // each line without "quillgate-cli: FORM: [would] not converted: "
    std::string counts;    // the real run's
    Snapshot after;        // the real run's; empty: as before
    bool dangling_link_at_backup = false;  // Main.bindfm
  };
  std::vector<Case> cases = {
      {"another extension", {{"Main.dfm", kForm}, {"Main.frm", kForm}}, {"Main.dfm", "Main.frm"},
       "",
       "Main.dfm|its backup name Main.bindfm is also that of Main.frm" + share_two +
           "Main.frm|its backup name Main.bindfm is also that of Main.dfm" + share_two,
       "0 converted, 0 already text, 2 not converted\n", {}},
      {"no extension", {{"Form1", kForm}, {"Form1.dfm", kForm}}, {"Form1", "Form1.dfm"}, "",
       "Form1|its backup name Form1.bindfm is also that of Form1.dfm" + share_two +
           "Form1.dfm|its backup name Form1.bindfm is also that of Form1" + share_two,
       "0 converted, 0 already text, 2 not converted\n", {}},
      {"a text form file takes no backup: the binary one is converted",
       {{"Main.dfm", kForm}, {"Main.frm", kFormText}}, {"Main.dfm", "Main.frm"}, "Main.dfm\n", "",
       "1 converted, 1 already text, 0 not converted\n",
       {{"Main.dfm", kFormText}, {"Main.frm", kFormText}}},
      {"the backup name holds another form's backup",
       {{"Main.dfm", kForm}, {"Main.frm", kFormText}, {"Main.bindfm", kForm}}, {"Main.dfm"}, "",
       "Main.dfm|its backup name Main.bindfm is the backup of Main.frm\n",
       "0 converted, 0 already text, 1 not converted\n", {}},
      {"the backup name holds something else",
       {{"Main.dfm", kForm}, {"Main.bindfm", "notes"}}, {"Main.dfm"}, "",
       "Main.dfm|its backup name Main.bindfm is taken\n",
       "0 converted, 0 already text, 1 not converted\n", {}},
      {"a damaged form whose backup name is taken: the damage is told",
       {{"Main.dfm", kDamaged}, {"Main.bindfm", "notes"}}, {"Main.dfm"}, "",
       "Main.dfm|Stream read error (at byte 34, in Form1, property Left)\n",
       "0 converted, 0 already text, 1 not converted\n", {}},
#ifndef _WIN32
      // Names that differ in letter case alone: POSIX only.
      {"another letter case, found in a folder", {{"F.DFM", kForm}, {"F.dfm", kForm}}, {"."}, "",
       "./F.DFM|its backup name ./F.bindfm is also that of ./F.dfm" + share_two +
           "./F.dfm|its backup name ./F.bindfm is also that of ./F.DFM" + share_two,
       "0 converted, 0 already text, 2 not converted\n", {}},
      {"three of them", {{"F.DFM", kForm}, {"F.Dfm", kForm}, {"F.dfm", kForm}}, {"."}, "",
       "./F.DFM|its backup name ./F.bindfm is also that of ./F.Dfm and ./F.dfm; rename all but "
       "one of them to convert them\n"
       "./F.Dfm|its backup name ./F.bindfm is also that of ./F.DFM and ./F.dfm; rename all but "
       "one of them to convert them\n"
       "./F.dfm|its backup name ./F.bindfm is also that of ./F.DFM and ./F.Dfm; rename all but "
       "one of them to convert them\n",
       "0 converted, 0 already text, 3 not converted\n", {}},
      // Found through two PATHs that name one folder two ways.
      {"one folder named two ways", {{"F.DFM", kForm}, {"F.dfm", kForm}}, {"F.DFM", "./F.dfm"}, "",
       "F.DFM|its backup name F.bindfm is also that of ./F.dfm" + share_two +
           "./F.dfm|its backup name ./F.bindfm is also that of F.DFM" + share_two,
       "0 converted, 0 already text, 2 not converted\n", {}},
      {"a dangling link at the backup name", {{"Main.dfm", kForm}}, {"Main.dfm"}, "",
       "Main.dfm|its backup name Main.bindfm is taken\n",
       "0 converted, 0 already text, 1 not converted\n", {}, true},
#else
      // The system finds a name in any letter case: these two share.
      {"another extension and letter case", {{"Main.dfm", kForm}, {"MAIN.frm", kForm}},
       {"Main.dfm", "MAIN.frm"}, "",
       "Main.dfm|its backup name Main.bindfm is also that of MAIN.frm" + share_two +
           "MAIN.frm|its backup name MAIN.bindfm is also that of Main.dfm" + share_two,
       "0 converted, 0 already text, 2 not converted\n", {}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The refusals as each run words them, one line per form.
    std::string dry_err;
    std::string real_err;
    for (std::size_t from = 0; from < c.refusals.size();) {
      const std::size_t bar = c.refusals.find('|', from);
      const std::size_t end = c.refusals.find('\n', bar) + 1;
      const std::string form = c.refusals.substr(from, bar - from);
      const std::string why = c.refusals.substr(bar + 1, end - bar - 1);
      dry_err += "quillgate-cli: " + form + ": would not be converted: " + why;
      real_err += "quillgate-cli: " + form + ": not converted: " + why;
      from = end;
    }
    std::vector<std::string> dry{"convert", "--dry-run"};
    std::vector<std::string> real{"convert", "--jobs", "1"};
    dry.insert(dry.end(), c.paths.begin(), c.paths.end());
    real.insert(real.end(), c.paths.begin(), c.paths.end());
    const int status = c.refusals.empty() ? 0 : 1;

    TempFolder folder;
    folder.Make(c.files);
    if (c.dangling_link_at_backup) fs::create_symlink("gone", folder.Path("Main.bindfm"));
    const Snapshot before = folder.Files();
    CliRun run = RunCli(folder, dry);
    EXPECT_EQ(status, run.status);
    // The dry run's counts are the real run's, and add up to the files.
    const std::size_t count = std::count(c.listed.begin(), c.listed.end(), '\n');
    unsigned converted = 0, text = 0, not_converted = 0;
    ASSERT_EQ(3, std::sscanf(c.counts.c_str(), "%u converted, %u already text, %u not converted",
                             &converted, &text, &not_converted));
    EXPECT_EQ(count, converted);
    EXPECT_EQ(c.listed + std::to_string(count) +
                  (count == 1 ? " binary form file" : " binary form files") + " would be converted, " +
                  std::to_string(text) + " already text, " + std::to_string(not_converted) +
                  " would not be converted; nothing was changed\n",
              run.out);
    EXPECT_EQ(dry_err, run.err);
    EXPECT_EQ(before, folder.Files());

    run = RunCli(folder, real);
    EXPECT_EQ(status, run.status);
    EXPECT_EQ(c.counts, run.out);
    EXPECT_EQ(real_err, run.err);
    EXPECT_EQ(c.after.empty() ? before : c.after, folder.Files());
  }
}

// -z: the names for xargs -0, a line feed in one too; the count goes to
// standard error, out of the list.
TEST(Convert, DryRunWithNulEndedNames) {
#ifdef _WIN32
  const std::string odd = "new line.dfm";  // Windows takes no line feed in a name
#else
  const std::string odd = "new\nline.dfm";
#endif
  TempFolder folder;
  folder.Make({{"p/a.dfm", kForm}, {"p/" + odd, kForm}, {"p/bad.dfm", kDamaged},
               {"p/t.dfm", kTextForm}});
  const Snapshot before = folder.Files();
  for (const char* null : {"-z", "--null"}) {
    CliRun run = RunCli(folder, {"convert", "--dry-run", null, "p"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(std::string("p/a.dfm\0p/", 10) + odd + std::string(1, '\0'), run.out);
    EXPECT_EQ("quillgate-cli: p/bad.dfm: would not be converted: Stream read error (at byte 34, in "
              "Form1, property Left)\n"
              "2 binary form files would be converted, 1 already text, 1 would not be converted; nothing was changed\n",
              run.err);
    EXPECT_EQ(before, folder.Files());
  }
}

TEST(Convert, AFileReachedTwiceIsConvertedOnce) {
  TempFolder folder;
  folder.Make({{"p/a.dfm", kForm}});
  CliRun run = RunCli(folder, {"convert", "p", "p/a.dfm", "p/"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("1 converted, 0 already text, 0 not converted\n", run.out);
}

// One file reached by two names, a hard link or a symbolic link beside its
// target, is converted once, under the name that is no symbolic link; the
// other is named for what it is, at once: no wait for a lock of our own.
// The dry run says the same.
TEST(Convert, AFileReachedByTwoNamesIsConvertedOnce) {
  struct Case {
    const char* what;
    bool symbolic;
    const char* jobs;
    int status;
    std::string out;
    std::string err;
    Snapshot after;
  };
  const std::string hard_line =
      "quillgate-cli: p/b.dfm: not converted: a hard link to the file of p/a.dfm, which is "
      "converted in its place; p/b.dfm keeps the binary form file, to be converted on its own\n";
  const std::string symbolic_line =
      "quillgate-cli: p/b.dfm: a symbolic link to p/a.dfm, which is taken in its place\n";
  const Case cases[] = {
      {"hard, one job", false, "1", 1, "1 converted, 0 already text, 1 not converted\n", hard_line,
       {{"p", "<folder>"}, {"p/a.dfm", kFormText}, {"p/b.dfm", kForm}}},
      {"hard, two jobs", false, "2", 1, "1 converted, 0 already text, 1 not converted\n", hard_line,
       {{"p", "<folder>"}, {"p/a.dfm", kFormText}, {"p/b.dfm", kForm}}},
      {"symbolic, one job", true, "1", 0,
       "1 converted, 0 already text, 0 not converted, 1 link to a file named too\n", symbolic_line,
       {{"p", "<folder>"}, {"p/a.dfm", kFormText}, {"p/b.dfm", "-> a.dfm"}}},
      {"symbolic, two jobs", true, "2", 0,
       "1 converted, 0 already text, 0 not converted, 1 link to a file named too\n", symbolic_line,
       {{"p", "<folder>"}, {"p/a.dfm", kFormText}, {"p/b.dfm", "-> a.dfm"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.symbolic) SKIP_ON_WINDOWS("symbolic links need a privilege there");
    TempFolder folder;
    folder.Make({{"p/a.dfm", kForm}});
    if (c.symbolic) {
      fs::create_symlink("a.dfm", folder.Path("p/b.dfm"));
    } else {
      fs::create_hard_link(folder.Path("p/a.dfm"), folder.Path("p/b.dfm"));
    }
    CliRun run = RunCli(folder, {"convert", "--dry-run", "p"});
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.symbolic ? "p/a.dfm\n1 binary form file would be converted, 0 already text, 0 would "
                           "not be converted, 1 link to a file named too; nothing was changed\n"
                         : "p/a.dfm\n1 binary form file would be converted, 0 already text, 1 would "
                           "not be converted; nothing was changed\n",
              run.out);
    std::string predicted = c.err;
    if (!c.symbolic) predicted.replace(predicted.find("not converted"), 13, "would not be converted");
    EXPECT_EQ(predicted, run.err);

    const auto start = std::chrono::steady_clock::now();
    run = RunCli(folder, {"convert", "--jobs", c.jobs, "p", "p/a.dfm"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.after, folder.Files());
  }
}

// Signals: POSIX only (Windows: windows_files_test).
#ifndef _WIN32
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
    // --verbose: the text form files' lines show the batch at work.
    std::vector<std::string> args{"convert", "--verbose", jobs};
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
  EXPECT_EQ(
      "30 converted, 1 already text, 2 not converted, 1 converted with lost characters (backup "
      "kept)\n",
      one.out);
  EXPECT_EQ(4u, SortedLines(one.err).size()) << one.err;  // and the old backup found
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
  EXPECT_EQ("200 converted, 0 already text, 0 not converted\n", run.out);
  EXPECT_EQ(expected, folder.Files());
}
#endif

TEST(Convert, NothingToDo) {
  TempFolder folder;
  folder.Make({{"empty", "<folder>"}});
  CliRun run = RunCli(folder, {"convert", "empty"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("0 converted, 0 already text, 0 not converted\n", run.out);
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
      {{"check", "--codepage", "65001", "a.dfm"}, "unsupported code page '65001" + unsupported},
      {{"check", "--jobs=2", "a.dfm"}, "unknown option '--jobs=2'"},
      {{"convert", "--strict", "a.dfm"}, "unknown option '--strict'"},
      {{"prune", "--keep-backup", "a.dfm"}, "unknown option '--keep-backup'"},
      {{"check", "--verbose", "a.dfm"}, "unknown option '--verbose'"},
      {{"convert", "-z", "a.dfm"}, "-z goes with --dry-run, the only convert that lists names"},
      {{"restore", "-v", "a.dfm"}, "unknown option '-v'"},
      {{"convert", "--textconv", "a.dfm"}, "unknown option '--textconv'"},
      {{"convert", "a.dfm", "--codepage"}, "--codepage needs a value"},
      {{"convert", "--codepage", "65001", "a.dfm"}, "unsupported code page '65001" + unsupported},
      {{"convert", "--codepage=", "a.dfm"}, "unsupported code page '" + unsupported},
      {{"convert", "--codepage", "--", "a.dfm"}, "unsupported code page '--" + unsupported},
      {{"convert", "--wait", "-1", "a.dfm"}, "bad wait '-1' (use 0 to 86400 seconds)"},
      {{"convert", "--wait=1.5", "a.dfm"}, "bad wait '1.5' (use 0 to 86400 seconds)"},
      {{"restore", "--wait", "1", "a.dfm"}, "unknown option '--wait'"},
      {{"convert", "a.dfm", "--wait"}, "--wait needs a value"},
      // convert and check read every argument, --help or not.
      {{"convert", "--help", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"convert", "a.dfm", "--help", "--codepage", "65001"},
       "unsupported code page '65001" + unsupported},
      {{"check", "--help", "--codepage", "65001"}, "unsupported code page '65001" + unsupported},
      {{"frobnicate", "a.dfm"}, "unknown command 'frobnicate' (use convert, check, restore, prune, extract or print)"},
      {{}, "no command given"},
      // An option where the command belongs is named as an option.
      {{"--bogus"},
       "unknown option '--bogus'; a COMMAND comes first (use convert, check, restore, prune, "
       "extract or print)"},
      {{"help", "bogus"}, "unknown command 'bogus' (use convert, check, restore, prune, extract or print)"},
      {{"help", "convert", "check"}, "help takes one COMMAND"},
      // Joined short options are each read; a letter the command does not
      // take is named alone.
      {{"check", "-vz", "a.dfm"}, "unknown option '-v'"},
      {{"check", "-zq", "a.dfm"}, "unknown option '-zq'"},
      // A value given twice leaves the meant one unknown.
      {{"convert", "--codepage", "932", "--codepage=936", "a.dfm"}, "--codepage is given more than once"},
      {{"convert", "--jobs=2", "--jobs", "2", "a.dfm"}, "--jobs is given more than once"},
      {{"convert", "--wait", "1", "--wait", "2", "a.dfm"}, "--wait is given more than once"},
      {{"convert", "--to", "utf8", "--to=ansi", "a.dfm"}, "--to is given more than once"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}});
    CliRun run = RunCli(folder, c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    // Two lines: what is wrong, and where the help of that command, or of
    // the whole program, is.
    const bool of_program = c.args.empty() || c.args.front() == "frobnicate" ||
                            c.args.front() == "help" || c.args.front() == "--bogus";
    const std::string help = of_program ? "quillgate-cli" : "quillgate-cli " + c.args.front();
    EXPECT_EQ("quillgate-cli: " + c.message + "\nTry '" + help + " --help' for more information.\n",
              run.err);
    EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
  }
}

// A form whose Font.Charset is made for another code page than the one in
// use is named by check, the dry run and the conversion, which suggest the
// code page; the text is the same as without the line.
TEST(Convert, ACharsetOfAnotherCodePageIsNamed) {
  const std::string form = BinaryForm(ShortString("Font.Charset") + Hex("07") +
                                      ShortString("GB2312_CHARSET") + ShortString("Caption") +
                                      Hex("06") + ShortString("\xD6\xD0"));
  const std::string text = Crlf("object Form1: TForm1\n  Font.Charset = GB2312_CHARSET\n  Caption = '") +
                           "\xD6\xD0" + Crlf("'\nend\n");
  const std::string why =
      "its Font.Charset is GB2312_CHARSET, made for code page 936, not for 1252 in use: its 8-bit "
      "strings read as other characters there, and long ones may be broken inside a character "
      "(--codepage 936)\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"check", "zh.dfm"}, "zh.dfm\n", "quillgate-cli: zh.dfm: " + why},
      {{"convert", "--dry-run", "zh.dfm"},
       "zh.dfm\n1 binary form file would be converted, 0 already text, 0 would not be converted; "
       "nothing was changed\n",
       "quillgate-cli: zh.dfm: " + why},
      {{"convert", "--dry-run", "--codepage", "936", "zh.dfm"},
       "zh.dfm\n1 binary form file would be converted, 0 already text, 0 would not be converted; "
       "nothing was changed\n",
       ""},
      {{"convert", "zh.dfm"}, "1 converted, 0 already text, 0 not converted\n",
       "quillgate-cli: zh.dfm: converted, but " + why},
      {{"convert", "--codepage", "936", "zh.dfm"}, "1 converted, 0 already text, 0 not converted\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempFolder folder;
    folder.Make({{"zh.dfm", form}});
    CliRun run = RunCli(folder, c.args);
    EXPECT_EQ(c.args.front() == "check" ? 1 : 0, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    const bool converted = c.args.front() == "convert" && c.args[1] != "--dry-run";
    EXPECT_EQ((Snapshot{{"zh.dfm", converted ? text : form}}), folder.Files());
  }
}

// "-vz" is "-v -z"; "help COMMAND" is "COMMAND --help"; --help names the
// longest wait.
TEST(Usage, JoinedShortOptionsAndHelpOfACommand) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}, {"t.dfm", kTextForm}});
  CliRun run = RunCli(folder, {"convert", "-vz", "--dry-run", "."});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::string("./a.dfm\0", 8), run.out);
  EXPECT_EQ("quillgate-cli: ./t.dfm: already text\n"
            "1 binary form file would be converted, 1 already text, 0 would not be converted; "
            "nothing was changed\n",
            run.err);
  CliRun help = RunCli(folder, {"help", "convert"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(RunCli(folder, {"convert", "--help"}).out, help.out);
  EXPECT_NE(std::string::npos, help.out.find("at most\n                 86400)")) << help.out;
}

// "-" is a path, and so is anything after "--"; a second "--" too.
TEST(Convert, DashAndWhatFollowsDoubleDashArePaths) {
  TempFolder folder;
  folder.Make({{"-", kForm}, {"-h", kForm}, {"--", kForm}, {"--keep-backup", kForm}});
  CliRun run = RunCli(folder, {"convert", "-", "--", "-h", "--", "--keep-backup"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("4 converted, 0 already text, 0 not converted\n", run.out);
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
      EXPECT_TRUE(Contains(run.out, "check [OPTION]... [--] PATH...")) << run.out;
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

// Links and permissions as POSIX has them.
#ifndef _WIN32
// A PATH that cannot be used is named with the reason, not as missing.
TEST(Convert, UnusablePathsAreNamedWithTheirReasons) {
  TempFolder folder;
  folder.Make({{"closed/a.dfm", kForm}});
  fs::create_symlink("loop", folder.Path("loop"));
  fs::create_symlink("nowhere", folder.Path("dangling.dfm"));
  std::string deep;
  for (int i = 0; i < 2100; ++i) deep += "d/";
  deep += "a.dfm";
  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"loop", "Too many levels of symbolic links"},
      {"dangling.dfm", "a symbolic link that leads nowhere"},
      {deep, "File name too long"},
  };
  if (geteuid() != 0) {
    fs::permissions(folder.Path("closed"), fs::perms::owner_exec, fs::perm_options::remove);
    cases.push_back({"closed/a.dfm", "Permission denied"});
  }
  for (const Case& c : cases) {
    for (const char* command : {"convert", "check", "restore", "prune"}) {
      CliRun run = RunCli(folder, {command, c.path});
      EXPECT_EQ(2, run.status) << command << " " << c.reason;
      EXPECT_EQ("quillgate-cli: cannot access '" + c.path + "': " + c.reason + "\n", run.err)
          << command;
    }
  }
  fs::permissions(folder.Path("closed"), fs::perms::owner_exec, fs::perm_options::add);
}
#endif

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

// Each command answers --help with its own part of the whole help: its
// options and its exit statuses.
TEST(Help, EachCommandHasItsOwn) {
  TempFolder folder;
  const std::string whole = RunCli(folder, {"--help"}).out;
  for (const char* heading : {"Usage: quillgate-cli COMMAND", "Exit status:", "  --keep-backup  ",
                                     "  --dry-run  ", "  --jobs N  ", "  --utf8  ", "  --codepage N  "}) {
    EXPECT_TRUE(Contains(whole, heading)) << heading;
  }
  for (const char* command : {"convert", "check", "restore", "print"}) {
    CliRun run = RunCli(folder, {command, "--help"});
    EXPECT_EQ(0, run.status);
    const std::string synopsis = std::string("Usage: quillgate-cli ") + command + " [OPTION]...";
    EXPECT_EQ(0u, run.out.rfind(synopsis, 0)) << run.out;
    EXPECT_TRUE(Contains(run.out, "Exit status:")) << run.out;
    // The same text as in the whole help.
    EXPECT_TRUE(Contains(whole, run.out.substr(std::string("Usage: ").size()))) << command;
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
  EXPECT_TRUE(Contains(run.err, "a.dfm: converted, but 5 characters cannot be written in "
                                "code page 1252"))
      << run.err;
  EXPECT_EQ((Snapshot{{"a.dfm", Crlf("object Form1: TForm1\n  Caption = 'Total:100%'\nend\n")},
                      {"a.bindfm", form}}),
            folder.Files());
}

TEST(Check, LeftoversAndWhatCannotBeSearchedKeepTheGateShut) {
  const std::string kChineseText1252 = Crlf("object Form1: TForm1\n  Hint = '?'\nend\n");
  struct Case {
    const char* what;
    Snapshot files;
    const char* link;  // a dangling link made as p/<link>, when given
    int status;        // of check
    std::string err;
  };
  const Case cases[] = {
      {"the only copy of a missing form", {{"p/a.bindfm", kForm}}, nullptr, 1,
       "quillgate-cli: p/a.dfm: missing; its binary form file is p/a.bindfm; quillgate-cli "
       "restore puts it back\n"},
      {"the only copy without loss", {{"p/zh.dfm", kChineseText1252}, {"p/zh.bindfm", kChineseForm}},
       nullptr, 1,
       "quillgate-cli: p/zh.bindfm: the binary form file of p/zh.dfm, kept because its conversion "
       "lost characters, is the only copy without loss; quillgate-cli restore "
       "p/zh.dfm puts it back, to be converted again with --codepage N or --to utf8\n"},
      {"a backup older than its binary form", {{"p/a.dfm", kForm}, {"p/a.bindfm", kForm}}, nullptr, 1,
       "quillgate-cli: p/a.bindfm: an older binary form file of p/a.dfm, which is a binary form "
       "file again; delete p/a.bindfm before p/a.dfm is converted\n"},
      {"a text named as a backup", {{"p/a.dfm", kFormText}, {"p/a.bindfm", kTextForm}}, nullptr, 0,
       "quillgate-cli: p/a.bindfm: named as a backup, but not a binary form file; left as it is\n"},
      {"a backup kept beside its exact text", {{"p/a.dfm", kFormText}, {"p/a.bindfm", kForm}},
       nullptr, 0, ""},
      {"the text of an interrupted conversion", {{"p/.a.dfm.quillgate-AbC123", "obj"}}, nullptr, 1,
       "quillgate-cli: p/.a.dfm.quillgate-AbC123: the text of an interrupted conversion; "
       "quillgate-cli restore removes it\n"},
      {"a dangling link with a form's name", {{"p/t.dfm", kTextForm}}, "gone.dfm", 1,
       "quillgate-cli: p/gone.dfm: cannot be read: a symbolic link that leads nowhere\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make(c.files);
    if (c.link) {
      SKIP_ON_WINDOWS("symbolic links need a privilege there");
      fs::create_symlink("nowhere", folder.Path(std::string("p/") + c.link));
    }
    Snapshot before = folder.Files();
    CliRun run = RunCli(folder, {"check", "--codepage", "1252", "p"});
    if (std::string(c.what) == "a backup older than its binary form") {
      EXPECT_EQ("p/a.dfm\n", run.out) << c.what;
    } else {
      EXPECT_EQ("", run.out) << c.what;
    }
    EXPECT_EQ(c.status, run.status) << c.what;
    EXPECT_EQ(c.err, run.err) << c.what;
    EXPECT_EQ(before, folder.Files()) << c.what;
    // convert says the same and goes on with the rest.
    run = RunCli(folder, {"convert", "p"});
    EXPECT_TRUE(Contains(run.err, c.err)) << c.what << run.err;
  }
}

// Backups kept on purpose (--keep-backup) are counted by later runs, named
// only with -v, fail check only with --strict, and prune drops them once
// their texts are exact; the rest it keeps.
TEST(Convert, KeptBackupsAreCountedAndPruned) {
  TempFolder folder;
  folder.Make({{"p/a.dfm", kForm}, {"p/b.dfm", kForm}, {"p/c.dfm", kForm}});
  ASSERT_EQ(0, RunCli(folder, {"convert", "--keep-backup", "p"}).status);
  // c's text edited since: its backup is no copy of it any more.
  folder.Make({{"p/c.dfm", kFormText + "  \r\n"}});
  const std::string kept_a =
      "quillgate-cli: p/a.bindfm: the binary form file of p/a.dfm, kept; p/a.dfm is its exact "
      "text, and quillgate-cli prune drops it\n";

  CliRun run = RunCli(folder, {"convert", "p"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("0 converted, 3 already text, 0 not converted, 3 backups kept from earlier runs\n",
            run.out);
  EXPECT_EQ("", run.err);
  run = RunCli(folder, {"convert", "-v", "p"});
  EXPECT_TRUE(Contains(run.err, kept_a)) << run.err;
  EXPECT_TRUE(Contains(run.err, "p/c.bindfm: the binary form file of p/c.dfm, kept; p/c.dfm was "
                                "changed since its conversion")) << run.err;
  run = RunCli(folder, {"check", "p"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  run = RunCli(folder, {"check", "--strict", "p"});
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(Contains(run.err, kept_a)) << run.err;

  const Snapshot before = folder.Files();
  run = RunCli(folder, {"prune", "--dry-run", "p"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("p/a.bindfm\np/b.bindfm\n2 backups would be dropped, 1 kept; nothing was changed\n",
            run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(before, folder.Files());
  run = RunCli(folder, {"prune", "-z", "p"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::string("p/a.bindfm\0p/b.bindfm\0", 22), run.out);
  EXPECT_EQ("2 backups dropped, 1 kept\n", run.err);
  EXPECT_EQ((Snapshot{{"p", "<folder>"},
                      {"p/a.dfm", kFormText},
                      {"p/b.dfm", kFormText},
                      {"p/c.dfm", kFormText + "  \r\n"},
                      {"p/c.bindfm", kForm}}),
            folder.Files());
  // Files named: a backup, and a form whose backup is gone.
  run = RunCli(folder, {"prune", "p/c.bindfm", "p/a.dfm"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("0 backups dropped, 1 kept\n", run.out);
  EXPECT_EQ("quillgate-cli: p/a.dfm has no backup p/a.bindfm; nothing to drop\n", run.err);
}

// A backup is exact only in the code page of its conversion.
TEST(Convert, PruneKeepsWhatAnotherCodePageWouldNotGiveBack) {
  TempFolder folder;
  folder.Make({{"zh.dfm", kChineseForm}});
  ASSERT_EQ(0, RunCli(folder, {"convert", "--keep-backup", "--codepage", "936", "zh.dfm"}).status);
  CliRun run = RunCli(folder, {"prune", "-v", "--codepage", "1252", "."});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("0 backups dropped, 1 kept\n", run.out);
  EXPECT_EQ("quillgate-cli: ./zh.bindfm: the binary form file of ./zh.dfm, kept; ./zh.dfm is its "
            "exact text in code page 936, and quillgate-cli prune --codepage 936 drops it\n",
            run.err);
  run = RunCli(folder, {"prune", "--codepage", "936", "."});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("./zh.bindfm\n1 backup dropped, 0 kept\n", run.out);
  EXPECT_FALSE(fs::exists(folder.Path("zh.bindfm")));
}

// Every name is told what it is: a binary form, a text form, a damaged
// binary form (its signature near its start), or no form file at all, which
// is never counted as text.
TEST(Convert, EveryNameIsToldWhatItIs) {
  const std::string damaged = "\xFE" + kForm.substr(1);
  const Snapshot files = {{"p/a.dfm", kForm},         {"p/bad.dfm", damaged},
                          {"p/empty.dfm", ""},        {"p/image.dfm", Hex("89 50 4E 47 0D 0A 1A 0A")},
                          {"p/t.dfm", kTextForm},     {"p/wide.dfm", Hex("FF FE 6F 00 62 00")}};
  const std::string bad_line =
      "p/bad.dfm: a damaged binary form file: it begins with FE 0A 00, not FF 0A 00, and its "
      "signature TPF0 lies at byte 11\n";
  const std::string no_forms =
      "quillgate-cli: p/empty.dfm: not converted: not a form file (an empty file)\n"
      "quillgate-cli: p/image.dfm: not converted: not a form file\n"
      "quillgate-cli: p/wide.dfm: not converted: not a form file (a UTF-16 text, which no form "
      "reader takes)\n";
  auto with = [](std::string lines, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = lines.find(from, at)) != std::string::npos; at += to.size()) {
      lines.replace(at, from.size(), to);
    }
    return lines;
  };
  {
    TempFolder folder;
    folder.Make(files);
    CliRun run = RunCli(folder, {"check", "p"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("p/a.dfm\np/bad.dfm\n", run.out);
    EXPECT_EQ("quillgate-cli: " + bad_line + with(no_forms, "not converted: ", ""), run.err);

    const Snapshot before = folder.Files();
    run = RunCli(folder, {"convert", "--dry-run", "p"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("p/a.dfm\n1 binary form file would be converted, 1 already text, 1 would not be "
              "converted, 3 not form files; nothing was changed\n",
              run.out);
    EXPECT_EQ("quillgate-cli: " + with(bad_line, ": a damaged", ": would not be converted: a damaged") +
                  with(no_forms, "not converted", "would not be converted"),
              run.err);
    EXPECT_EQ(before, folder.Files());

    run = RunCli(folder, {"convert", "--jobs", "1", "p"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("1 converted, 1 already text, 1 not converted, 3 not form files\n", run.out);
    EXPECT_EQ("quillgate-cli: " + with(bad_line, ": a damaged", ": not converted: a damaged") + no_forms,
              run.err);
  }
  // No form file is no binary form: check passes it, naming it, unless --strict.
  TempFolder folder;
  folder.Make({{"p/empty.dfm", ""}, {"p/t.dfm", kTextForm}});
  CliRun run = RunCli(folder, {"check", "p"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("quillgate-cli: p/empty.dfm: not a form file (an empty file)\n", run.err);
  run = RunCli(folder, {"check", "--strict", "p"});
  EXPECT_EQ(1, run.status);
  run = RunCli(folder, {"convert", "p"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("0 converted, 1 already text, 0 not converted, 1 not a form file\n", run.out);
}

// A backup kept because its conversion lost characters is the only copy
// without loss in whatever code page a later run is in: convert, check and
// prune name it and fail, until restore (in any code page) and a conversion
// that loses nothing settle it.
TEST(Convert, ALossyBackupIsNamedInEveryCodePage) {
  TempFolder folder;
  folder.Make({{"zh.dfm", kChineseForm}});
  ASSERT_EQ(1, RunCli(folder, {"convert", "--codepage", "1252", "zh.dfm"}).status);
  const std::string line =
      "quillgate-cli: ./zh.bindfm: the binary form file of ./zh.dfm, kept because its conversion "
      "lost characters, is the only copy without loss; quillgate-cli restore "
      "./zh.dfm puts it back, to be converted again with --codepage N or --to utf8\n";
  for (const char* code_page : {"1252", "932", "936"}) {
    SCOPED_TRACE(code_page);
    CliRun run = RunCli(folder, {"convert", "--codepage", code_page, "."});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(line, run.err);
    EXPECT_EQ("0 converted, 1 already text, 0 not converted\n", run.out);
    run = RunCli(folder, {"check", "--codepage", code_page, "."});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(line, run.err);
    run = RunCli(folder, {"check", "--strict", "--codepage", code_page, "."});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(line, run.err);
    run = RunCli(folder, {"prune", "--codepage", code_page, "."});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(line, run.err);
    EXPECT_EQ("0 backups dropped, 1 kept\n", run.out);
    EXPECT_TRUE(fs::exists(folder.Path("zh.bindfm")));
  }
  CliRun run = RunCli(folder, {"restore", "--codepage", "932", "."});
  EXPECT_EQ(0, run.status) << run.err;
  run = RunCli(folder, {"convert", "--codepage", "936", "."});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  run = RunCli(folder, {"check", "--strict", "--codepage", "1252", "."});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ((Snapshot{{"zh.dfm", Crlf("object Form1: TForm1\n  Hint = '") + Hex("D6 D0") +
                                     Crlf("'\nend\n")}}),
            folder.Files());
}

// Two runs started side by side with fork: POSIX only.
#ifndef _WIN32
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
  const std::string errs[2] = {folder.path() + ".err1", folder.path() + ".err2"};
  pid_t runs[2];
  for (int i = 0; i < 2; ++i) {
    // Each run's lines, to say what went wrong should one of them fail.
    const int err = open(errs[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    runs[i] = StartCli(folder, {"convert", "t"}, outs[i], err);
    close(err);
  }
  int converted = 0;
  for (int i = 0; i < 2; ++i) {
    int status = 0;
    waitpid(runs[i], &status, 0);
    const std::string out = TempFolder::Read(outs[i]);
    const std::string err = TempFolder::Read(errs[i]);
    fs::remove(outs[i]);
    fs::remove(errs[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err << out;
    int count = 0;
    ASSERT_EQ(1, std::sscanf(out.c_str(), "%d converted", &count)) << out;
    converted += count;
  }
  EXPECT_EQ(kForms, converted);
  EXPECT_EQ(expected, folder.Files());
}
#endif

}  // namespace
}  // namespace quillgate

namespace quillgate {
namespace {

// Forms named .DFM, .Dfm and so on are forms to the command line; the
// window's exact rule is --exact-case. Every one of them backs up as .bindfm.
TEST(LetterCase, AnyCaseOfDfmUnlessExact) {
  const Snapshot before{{"p/a.dfm", kForm}, {"p/B.DFM", kForm}, {"p/c.Dfm", kForm},
                        {"p/d.dfmx", kForm}, {"p/e.bindfm.txt", kForm}};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"check", "p"}, 1, "p/B.DFM\np/a.dfm\np/c.Dfm\n"},
      {{"check", "--exact-case", "p"}, 1, "p/a.dfm\n"},
      {{"convert", "--dry-run", "p"}, 0,
       "p/B.DFM\np/a.dfm\np/c.Dfm\n3 binary form files would be converted, 0 already text, 0 would not be converted; nothing was changed\n"},
      {{"convert", "--dry-run", "--exact-case", "p"}, 0,
       "p/a.dfm\n1 binary form file would be converted, 0 already text, 0 would not be converted; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make(before);
    CliRun run = RunCli(folder, c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ("", run.err);
  }
  TempFolder folder;
  folder.Make(before);
  CliRun run = RunCli(folder, {"convert", "--keep-backup", "p"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("3 converted, 0 already text, 0 not converted\n", run.out);
  Snapshot after = before;
  after["p"] = "<folder>";
  for (const char* form : {"p/a.dfm", "p/B.DFM", "p/c.Dfm"}) after[form] = kFormText;
  for (const char* backup : {"p/a.bindfm", "p/B.bindfm", "p/c.bindfm"}) after[backup] = kForm;
  EXPECT_EQ(after, folder.Files());
}

// Folders and files in the byte order of their names, whatever order the
// file system lists them in, so that two runs report alike.
TEST(Order, NamesInByteOrder) {
  TempFolder folder;
  folder.Make({{"p/b.dfm", kForm}, {"p/B/z.dfm", kForm}, {"p/a/y.dfm", kForm}, {"p/A.dfm", kForm},
               {"p/_.dfm", kForm}, {"p/\xC3\xA9.dfm", kForm}});
  CliRun run = RunCli(folder, {"check", "p"});
  EXPECT_EQ("p/A.dfm\np/B/z.dfm\np/_.dfm\np/a/y.dfm\np/b.dfm\np/\xC3\xA9.dfm\n", run.out);
  run = RunCli(folder, {"check", "-z", "p"});
  constexpr char kNulEnded[] = "p/A.dfm\0p/B/z.dfm\0p/_.dfm\0p/a/y.dfm\0p/b.dfm\0p/\xC3\xA9.dfm";
  EXPECT_EQ(std::string(kNulEnded, sizeof kNulEnded), run.out);  // the final NUL too
}

TEST(Check, NullEndsEachName) {
  SKIP_ON_WINDOWS("a name cannot hold a line feed there");
  TempFolder folder;
  folder.Make({{"p/new\nline.dfm", kForm}, {"p/t.dfm", kTextForm}});
  CliRun run = RunCli(folder, {"check", "--null", "p"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(std::string("p/new\nline.dfm\0", 15), run.out);
}

// A fifo, fork and resource limits: POSIX only.
#ifndef _WIN32
// A form that another program holds: the wait is announced, --wait sets it,
// the form left to that program makes a failed run, and Ctrl-C ends the
// wait at once with the usual interrupted run.
TEST(Convert, AHeldFormIsWaitedForVisiblyAndLeftWithAFailure) {
  TempFolder folder;
  folder.Make({{"p/held.dfm", kForm}, {"p/ok.dfm", kForm}});
  LockingProcess other(folder.Path("p/held.dfm"), LOCK_EX);
  CliRun run = RunCli(folder, {"convert", "--wait", "0", "--jobs=1", "p"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("1 converted, 0 already text, 1 not converted\n", run.out);
  EXPECT_EQ("quillgate-cli: p/held.dfm: not converted: another program holds it locked; it is "
            "left to that program\n",
            run.err);

  run = RunCli(folder, {"convert", "--wait=1", "p/held.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(Contains(run.err, "quillgate-cli: waiting up to 1 s for p/held.dfm: another program "
                                "holds it locked (Ctrl-C stops)\n"))
      << run.err;

  int err_pipe[2];
  ASSERT_EQ(0, pipe(err_pipe));
  const std::string out_path = folder.path() + ".out";
  pid_t child = StartCli(folder, {"convert", "p/held.dfm"}, out_path, err_pipe[1]);
  close(err_pipe[1]);
  std::string err;
  char buffer[512];
  ssize_t n;
  while (!Contains(err, "waiting") && (n = read(err_pipe[0], buffer, sizeof buffer)) > 0) {
    err.append(buffer, n);
  }
  const auto interrupted = std::chrono::steady_clock::now();
  kill(child, SIGINT);
  while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0) err.append(buffer, n);
  close(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  fs::remove(out_path);
  // Well before the 30 s of the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(10));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(Contains(err, "p/held.dfm: not converted: another program held it locked, and the "
                            "wait for it was interrupted; it is as it was\n"))
      << err;
  EXPECT_EQ(kForm, TempFolder::Read(folder.Path("p/held.dfm")));
}

// check and --dry-run meet a held form as the conversion meets it: the wait
// announced and honoured (--wait), then the form named as left to its holder.
TEST(Check, AHeldFormIsWaitedForAsTheConversionWaits) {
  TempFolder folder;
  folder.Make({{"p/held.dfm", kForm}, {"p/ok.dfm", kForm}});
  const std::string waiting =
      "quillgate-cli: waiting up to 1 s for p/held.dfm: another program holds it locked (Ctrl-C "
      "stops)\n";
  {
    LockingProcess other(folder.Path("p/held.dfm"), LOCK_EX);
    const auto start = std::chrono::steady_clock::now();
    CliRun run = RunCli(folder, {"check", "--wait", "1", "p"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("p/ok.dfm\n", run.out);
    EXPECT_EQ(waiting + "quillgate-cli: p/held.dfm: cannot be checked: another program holds it "
                        "locked; it is left to that program\n",
              run.err);
    run = RunCli(folder, {"convert", "--dry-run", "--wait=1", "p"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("p/ok.dfm\n1 binary form file would be converted, 0 already text, 1 would not be "
              "converted; nothing was changed\n",
              run.out);
    EXPECT_EQ(waiting + "quillgate-cli: p/held.dfm: would not be converted: another program holds "
                        "it locked; it is left to that program\n",
              run.err);
    run = RunCli(folder, {"check", "--wait", "0", "p/held.dfm"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("quillgate-cli: p/held.dfm: cannot be checked: another program holds it locked; it "
              "is left to that program\n",
              run.err);
  }
  // Let go during the wait: the form is checked.
  const std::string out_path = folder.path() + ".out";
  std::optional<LockingProcess> other;
  other.emplace(folder.Path("p/held.dfm"), LOCK_EX);
  pid_t child = StartCli(folder, {"check", "p/held.dfm"}, out_path);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  other.reset();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ("p/held.dfm\n", TempFolder::Read(out_path));
  fs::remove(out_path);
}

// A link that leads nowhere at the backup name takes it: the dry run
// refuses the form as the real run does, with its words.
TEST(Convert, ADanglingLinkAtTheBackupNameRefusesTheFormInTheDryRunToo) {
  TempFolder folder;
  folder.Make({{"p/b.dfm", kForm}});
  fs::create_symlink("nowhere", folder.Path("p/b.bindfm"));
  const std::string unreadable =
      "quillgate-cli: p/b.bindfm: cannot be read: a symbolic link that leads nowhere\n";
  CliRun run = RunCli(folder, {"convert", "--dry-run", "p"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("0 binary form files would be converted, 0 already text, 1 would not be converted; "
            "nothing was changed\n",
            run.out);
  EXPECT_EQ(unreadable + "quillgate-cli: p/b.dfm: would not be converted: its backup name "
                         "p/b.bindfm is taken\n",
            run.err);
  run = RunCli(folder, {"convert", "p"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("0 converted, 0 already text, 1 not converted\n", run.out);
  EXPECT_EQ(unreadable + "quillgate-cli: p/b.dfm: not converted: its backup name p/b.bindfm is "
                         "taken\n",
            run.err);
  EXPECT_EQ((Snapshot{{"p", "<folder>"}, {"p/b.dfm", kForm}, {"p/b.bindfm", "-> nowhere"}}),
            folder.Files());
}

// A line about a file ends with what the system said, after the error's
// own message.
TEST(Reasons, TheSystemsWordsFollowTheMessage) {
  TempFolder folder;
  folder.Make({{"p/locked.dfm", kForm}, {"p/ok.dfm", kForm}});
  ASSERT_EQ(0, mkfifo(folder.Path("p/pipe.dfm").c_str(), 0644));
  LockingProcess other(folder.Path("p/locked.dfm"), LOCK_EX);
  CliRun run = RunCli(folder, {"check", "--wait", "0", "p"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("p/ok.dfm\n", run.out);
  EXPECT_EQ("quillgate-cli: p/locked.dfm: cannot be checked: another program holds it locked; it "
            "is left to that program\n"
            "quillgate-cli: p/pipe.dfm: Cannot open file p/pipe.dfm: not a regular file\n",
            run.err);
  run = RunCli(folder, {"convert", "p/pipe.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: p/pipe.dfm: not converted: Cannot open file p/pipe.dfm: not a regular "
            "file\n",
            run.err);
}

// A full disk, as a file-size limit stands in for it: the batch's line ends
// with the system's reason.
TEST(Reasons, FullDisk) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  int err_pipe[2];
  ASSERT_EQ(0, pipe(err_pipe));
  pid_t child = fork();
  if (child == 0) {
    // A limit on every file written, but not on a pipe.
    rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    dup2(err_pipe[1], 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(folder.path().c_str()) != 0) _exit(127);
    char cli[] = QUILLGATE_CLI_PATH;
    char convert[] = "convert";
    char file[] = "a.dfm";
    char* argv[] = {cli, convert, file, nullptr};
    char locale[] = "LC_ALL=C";
    char* env[] = {locale, nullptr};
    execve(QUILLGATE_CLI_PATH, argv, env);
    _exit(127);
  }
  close(err_pipe[1]);
  std::string err;
  char buffer[512];
  ssize_t n;
  while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0) err.append(buffer, n);
  close(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ("quillgate-cli: a.dfm: not converted: Stream write error: File too large\n", err);
  EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
}

#endif
// /dev/full and pipes handed to the program: POSIX only.
#ifndef _WIN32
// What cannot be written to standard output fails the command, whose work
// is done as it would be otherwise.
TEST(StandardOutput, AFailedWriteIsAnError) {
  // check's 0 and 1 gate commits: its failed write has a status of its own.
  struct Case {
    std::vector<std::string> args;
    Snapshot after;
    int status;
  };
  const Case cases[] = {
      {{"check", "a.dfm"}, {{"a.dfm", kForm}}, 3},
      {{"check", "-z", "a.dfm"}, {{"a.dfm", kForm}}, 3},
      {{"convert", "--dry-run", "a.dfm"}, {{"a.dfm", kForm}}, 1},
      {{"convert", "a.dfm"}, {{"a.dfm", kFormText}}, 1},
      {{"--help"}, {{"a.dfm", kForm}}, 1},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}});
    int full = open("/dev/full", O_WRONLY);
    ASSERT_LE(0, full);
    CliRun run = RunCliWithOutput(folder, c.args, full);
    close(full);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ("quillgate-cli: cannot write to standard output: No space left on device\n", run.err);
    EXPECT_EQ(c.after, folder.Files());
  }
}
#endif

}  // namespace
}  // namespace quillgate
