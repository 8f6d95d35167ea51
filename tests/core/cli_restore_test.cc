// quillgate-cli restore, run as a separate process on folders made in a
// temporary folder: what becomes of each backup, of the file under its
// form's name and of hidden texts, with every file's bytes compared
// afterwards; then conversions killed at random moments and mended.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conversion/text_form_writer.h"
#include "core/test_support.h"
#include "platform/byte_stream.h"
#include "platform/code_page.h"
#include "platform/file_services.h"
#include "testing/form_builder.h"
#include "testing/form_generator.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;
using testing::BinaryForm;
using testing::CliRun;
using testing::Crlf;
using testing::Hex;
using testing::LockingProcess;
using testing::RunCli;
using testing::ShortString;
using testing::Snapshot;
#ifndef _WIN32
using testing::StartCli;
#endif
using testing::TempFolder;

const std::string kForm = BinaryForm(ShortString("Left") + Hex("03 64 00"));
const std::string kFormText = Crlf("object Form1: TForm1\n  Left = 100\nend\n");
const std::string kTextForm = Crlf("object Form1: TForm1\nend\n");
// Cut short in its last property: a binary form file that does not convert.
const std::string kDamaged = kForm.substr(0, kForm.size() - 4);
const std::string kTemporary = "p/.a.dfm.quillgate-Ab3xYz";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Adds the folder "p" that every case's files lie in.
Snapshot InP(Snapshot files) {
  files["p"] = "<folder>";
  return files;
}

TEST(Restore, WhatBecomesOfABackupAndItsForm) {
  const std::string restored = "restored p/a.dfm from p/a.bindfm\n";
  const std::string changed =
      "quillgate-cli: p/a.dfm was changed after the conversion; p/a.bindfm is left as it is\n";
  const std::string other_text =
      "quillgate-cli: p/a.dfm is not the text that p/a.bindfm converts to in any code page: it "
      "was changed after the conversion; p/a.bindfm is left as it is\n";
  std::string edited = kFormText;
  edited[10] = 'X';
  struct Case {
    const char* what;
    Snapshot before;
    Snapshot after;
    int status;
    std::string out;
    std::string err;
    const char* locked = nullptr;  // held by another process during the run
  };
  const Case cases[] = {
      {"the form missing",
       {{"p/a.bindfm", kForm}},
       {{"p/a.dfm", kForm}},
       0, restored + "1 restored, 0 not restored\n", ""},
      {"the form empty",
       {{"p/a.bindfm", kForm}, {"p/a.dfm", ""}},
       {{"p/a.dfm", kForm}},
       0, restored + "1 restored, 0 not restored\n", ""},
      {"the form exactly the backup's text",
       {{"p/a.bindfm", kForm}, {"p/a.dfm", kFormText}},
       {{"p/a.dfm", kForm}},
       0, restored + "1 restored, 0 not restored\n", ""},
      {"the form the start of the backup's text",
       {{"p/a.bindfm", kForm}, {"p/a.dfm", kFormText.substr(0, kFormText.size() - 1)}},
       {{"p/a.dfm", kForm}},
       0, restored + "1 restored, 0 not restored\n", ""},
      {"the text edited",
       {{"p/a.bindfm", kForm}, {"p/a.dfm", edited}},
       {{"p/a.bindfm", kForm}, {"p/a.dfm", edited}},
       1, "0 restored, 1 not restored\n", other_text},
      {"the text added to",
       {{"p/a.bindfm", kForm}, {"p/a.dfm", kFormText + "x"}},
       {{"p/a.bindfm", kForm}, {"p/a.dfm", kFormText + "x"}},
       1, "0 restored, 1 not restored\n", other_text},
      {"another form under the form's name",
       {{"p/a.bindfm", kForm}, {"p/a.dfm", kTextForm}},
       {{"p/a.bindfm", kForm}, {"p/a.dfm", kTextForm}},
       1, "0 restored, 1 not restored\n", other_text},
      {"a folder under the form's name",
       {{"p/a.bindfm", kForm}, {"p/a.dfm", "<folder>"}},
       {{"p/a.bindfm", kForm}, {"p/a.dfm", "<folder>"}},
       1, "0 restored, 1 not restored\n", changed},
      {"the backup not a binary form file",
       {{"p/a.bindfm", kTextForm}},
       {{"p/a.bindfm", kTextForm}},
       1, "0 restored, 1 not restored\n",
       "quillgate-cli: p/a.bindfm is not a binary form file; it is left as it is\n"},
      {"the backup damaged, nothing under the form's name",
       {{"p/a.bindfm", kDamaged}},
       {{"p/a.dfm", kDamaged}},
       0, restored + "1 restored, 0 not restored\n", ""},
      {"the backup damaged, a text under the form's name",
       {{"p/a.bindfm", kDamaged}, {"p/a.dfm", "object"}},
       {{"p/a.bindfm", kDamaged}, {"p/a.dfm", "object"}},
       1, "0 restored, 1 not restored\n",
       "quillgate-cli: p/a.bindfm cannot be converted (Stream read error), so p/a.dfm cannot be "
       "compared with its text; both are left as they are\n"},
      {"the backup held by a conversion at work",
       {{"p/a.bindfm", kForm}, {"p/a.dfm", kFormText}},
       {{"p/a.bindfm", kForm}, {"p/a.dfm", kFormText}},
       1, "0 restored, 1 not restored\n",
       "quillgate-cli: p/a.bindfm is in use by another process; left as it is\n", "p/a.bindfm"},
      {"a hidden text left behind",
       {{"p/a.dfm", kForm}, {kTemporary, "object Fo"}},
       {{"p/a.dfm", kForm}},
       0, "removed " + kTemporary + ", left by an interrupted conversion\n" +
              "0 restored, 0 not restored, 1 hidden text removed\n",
       ""},
      {"a hidden text held by a conversion at work",
       {{"p/a.dfm", kForm}, {kTemporary, "object Fo"}},
       {{"p/a.dfm", kForm}, {kTemporary, "object Fo"}},
       1, "0 restored, 1 not restored\n",
       "quillgate-cli: " + kTemporary + " is in use by another process; left as it is\n",
       kTemporary.c_str()},
      {"a user's notes under a hidden text's name",
       {{"p/a.dfm", kFormText}, {kTemporary, "my notes"}},
       {{"p/a.dfm", kFormText}, {kTemporary, "my notes"}},
       1, "0 restored, 1 not restored\n",
       "quillgate-cli: " + kTemporary + " is named as the text of an interrupted conversion, but "
       "it holds no form; it is left as it is\n"},
      {"another form's text under a hidden text's name",
       {{"p/a.dfm", kForm}, {kTemporary, Crlf("object Other: TOther\nend\n")}},
       {{"p/a.dfm", kForm}, {kTemporary, Crlf("object Other: TOther\nend\n")}},
       1, "0 restored, 1 not restored\n",
       "quillgate-cli: " + kTemporary + " is named as the text of an interrupted conversion of "
       "p/a.dfm, but it is not that form's text; it is left as it is\n"},
      {"a whole text, neither the form nor its backup there",
       {{kTemporary, kFormText}},
       {{kTemporary, kFormText}},
       1, "0 restored, 1 not restored\n",
       "quillgate-cli: " + kTemporary + " holds a whole form, but neither p/a.dfm nor its backup "
       "is there: it may be the only copy of p/a.dfm (rename it to p/a.dfm to keep it); it is "
       "left as it is\n"},
      {"an empty hidden text",
       {{"p/a.dfm", kForm}, {kTemporary, ""}},
       {{"p/a.dfm", kForm}},
       0, "removed " + kTemporary + ", left by an interrupted conversion\n" +
              "0 restored, 0 not restored, 1 hidden text removed\n",
       ""},
      {"a binary form beside an older backup",
       {{"p/a.dfm", kForm}, {"p/a.bindfm", kForm}},
       {{"p/a.dfm", kForm}, {"p/a.bindfm", kForm}},
       1, "0 restored, 1 not restored\n",
       "quillgate-cli: p/a.dfm is a binary form file again, so p/a.bindfm, an older one, is not "
       "its backup; p/a.bindfm is left as it is\n"},
      {"killed between the moves: the backup, no form, the complete hidden text",
       {{"p/a.bindfm", kForm}, {kTemporary, kFormText}},
       {{"p/a.dfm", kForm}},
       0, restored + "removed " + kTemporary + ", left by an interrupted conversion\n" +
              "1 restored, 0 not restored, 1 hidden text removed\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make(InP(c.before));
    std::optional<LockingProcess> other;
    if (c.locked != nullptr) other.emplace(folder.Path(c.locked), LOCK_EX);
    CliRun run = RunCli(folder, {"restore", "p"});
    other.reset();
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(InP(c.after), folder.Files());
  }
}

// The text is compared in the code page it was written in, whichever is in
// force: one that lost characters to "?" in 1252 gives that text again in
// 1252 alone, and is found there from any other code page.
TEST(Restore, FindsTheCodePageOfTheConversion) {
  // Hint = wide string U+4E2D: no place for it in code page 1252.
  const std::string chinese = BinaryForm(ShortString("Hint") + Hex("12 01 00 00 00 2D 4E"));
  struct Case {
    std::string code_page;
    std::string other;
    int convert_status;  // 1 for the characters lost to "?"
  };
  for (const Case& c : {Case{"936", "1252", 0}, Case{"1252", "936", 1}, Case{"1252", "932", 1}}) {
    SCOPED_TRACE(c.code_page + " then " + c.other);
    TempFolder folder;
    folder.Make({{"a.dfm", chinese}});
    ASSERT_EQ(c.convert_status,
              RunCli(folder, {"convert", "--keep-backup", "--codepage", c.code_page, "a.dfm"})
                  .status);
    CliRun other = RunCli(folder, {"restore", "--codepage", c.other, "."});
    EXPECT_EQ(0, other.status) << other.err;
    EXPECT_EQ("restored ./a.dfm from ./a.bindfm\n1 restored, 0 not restored\n", other.out);
    EXPECT_EQ("", other.err);
    EXPECT_EQ((Snapshot{{"a.dfm", chinese}}), folder.Files());
  }
  // A text edited since is no code page's text: it stays, and so does its backup.
  TempFolder folder;
  folder.Make({{"a.dfm", chinese}});
  ASSERT_EQ(1, RunCli(folder, {"convert", "--codepage", "1252", "a.dfm"}).status);
  std::string edited = TempFolder::Read(folder.Path("a.dfm"));
  edited.replace(edited.find('?'), 1, "!");
  folder.Make({{"a.dfm", edited}});
  CliRun run = RunCli(folder, {"restore", "--codepage", "932", "."});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: ./a.dfm is not the text that ./a.bindfm converts to in any code page: "
            "it was changed after the conversion; ./a.bindfm is left as it is\n",
            run.err);
  EXPECT_EQ((Snapshot{{"a.dfm", edited}, {"a.bindfm", chinese}}), folder.Files());
}

TEST(Restore, PathsNamedAndSearched) {
  struct Case {
    std::vector<std::string> paths;
    Snapshot after;
    int status;
    std::string out;
    std::string err;
  };
  const Snapshot untouched{{"p", "<folder>"},          {"p/a.bindfm", kForm},
                           {"p/sub", "<folder>"},      {"p/sub/b.bindfm", kForm},
                           {"p/sub/b.dfm", kFormText}, {"p/c.dfm", kForm},
                           {"p/note.txt", "n"}};
  Snapshot all = untouched;
  all.erase("p/a.bindfm");
  all.erase("p/sub/b.bindfm");
  all["p/a.dfm"] = kForm;
  all["p/sub/b.dfm"] = kForm;
  Snapshot only_b = untouched;
  only_b.erase("p/sub/b.bindfm");
  only_b["p/sub/b.dfm"] = kForm;
  const std::string a = "restored p/a.dfm from p/a.bindfm\n";
  const std::string b = "restored p/sub/b.dfm from p/sub/b.bindfm\n";
  const Case cases[] = {
      // Folders with their subfolders, trailing slashes dropped.
      {{"p//"}, all, 0, a + b + "2 restored, 0 not restored\n", ""},
      // A backup named, or the form whose backup it is.
      {{"p/sub/b.bindfm"}, only_b, 0, b + "1 restored, 0 not restored\n", ""},
      {{"p/sub/b.dfm"}, only_b, 0, b + "1 restored, 0 not restored\n", ""},
      // Reached twice, restored once.
      {{"p", "p/sub/b.bindfm", "p/sub/b.dfm"}, all, 0, a + b + "2 restored, 0 not restored\n", ""},
      {{"p/c.dfm"}, untouched, 1, "0 restored, 1 not restored\n",
       "quillgate-cli: p/c.dfm has no backup p/c.bindfm; nothing to restore\n"},
      // Any file may be a form: convert takes one named whatever its name.
      {{"p/note.txt"}, untouched, 1, "0 restored, 1 not restored\n",
       "quillgate-cli: p/note.txt has no backup p/note.bindfm; nothing to restore\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.paths));
    TempFolder folder;
    folder.Make(untouched);
    std::vector<std::string> args{"restore"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    CliRun run = RunCli(folder, args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.after, folder.Files());
  }
}

// A backup goes back under its form's own name, extension and letter case:
// the file beside it that begins as its text tells it, or the hidden text
// of a conversion stopped between its moves. Each folder holds what a
// conversion with --keep-backup left (or a kill between its two moves), and
// files beside it that have the same backup name.
TEST(Restore, FormsComeBackUnderTheirOwnNames) {
  const std::string pas = "unit Unit1;\n";
  const Snapshot xfm{{"Unit1.xfm", kFormText}, {"Unit1.bindfm", kForm}, {"Unit1.pas", pas}};
  const Snapshot xfm_restored{{"Unit1.xfm", kForm}, {"Unit1.pas", pas}};
  const Snapshot frm{{"Main.frm", kFormText}, {"Main.bindfm", kForm}, {"Main.dfm", kDamaged}};
  const Snapshot frm_restored{{"Main.frm", kForm}, {"Main.dfm", kDamaged}};
  struct Case {
    const char* what;
    Snapshot before;
    std::vector<std::string> paths;
    Snapshot after;  // empty: as before
    int status;
    std::string out;
    std::string err;
  };
  std::vector<Case> cases = {
      {"another extension, the form named", xfm, {"Unit1.xfm"}, xfm_restored, 0,
       "restored Unit1.xfm from Unit1.bindfm\n1 restored, 0 not restored\n", ""},
      {"another extension, the backup named", xfm, {"Unit1.bindfm"}, xfm_restored, 0,
       "restored Unit1.xfm from Unit1.bindfm\n1 restored, 0 not restored\n", ""},
      {"another extension, its folder searched", xfm, {"."}, xfm_restored, 0,
       "restored ./Unit1.xfm from ./Unit1.bindfm\n1 restored, 0 not restored\n", ""},
      {"another file of the same backup name named", xfm, {"Unit1.pas"}, {}, 1,
       "0 restored, 1 not restored\n",
       "quillgate-cli: Unit1.pas has no backup: Unit1.bindfm is the backup of Unit1.xfm; nothing "
       "to restore\n"},
      {"beside a binary form of the same backup name", frm, {"."}, frm_restored, 0,
       "restored ./Main.frm from ./Main.bindfm\n1 restored, 0 not restored\n", ""},
      {"the text edited since: the form named is compared",
       {{"Unit1.xfm", kTextForm}, {"Unit1.bindfm", kForm}}, {"Unit1.xfm"}, {}, 1,
       "0 restored, 1 not restored\n",
       "quillgate-cli: Unit1.xfm is not the text that Unit1.bindfm converts to in any code page: "
       "it was changed after the conversion; Unit1.bindfm is left as it is\n"},
      {"stopped between the moves", {{"Unit1.bindfm", kForm}, {".Unit1.xfm.quillgate-Ab3xYz", kFormText},
                                     {"Unit1.pas", pas}},
       {"."}, xfm_restored, 0,
       "restored ./Unit1.xfm from ./Unit1.bindfm\nremoved ./.Unit1.xfm.quillgate-Ab3xYz, left by "
       "an interrupted conversion\n1 restored, 0 not restored, 1 hidden text removed\n",
       ""},
      {"no extension", {{"Form1", kFormText}, {"Form1.bindfm", kForm}}, {"Form1.bindfm"},
       {{"Form1", kForm}}, 0, "restored Form1 from Form1.bindfm\n1 restored, 0 not restored\n", ""},
#ifndef _WIN32
      // Names that differ in letter case alone: POSIX only.
      {"another letter case, beside a form added since",
       {{"A.DFM", kFormText}, {"A.bindfm", kForm}, {"A.dfm", kDamaged}}, {"A.DFM"},
       {{"A.DFM", kForm}, {"A.dfm", kDamaged}}, 0,
       "restored A.DFM from A.bindfm\n1 restored, 0 not restored\n", ""},
      {"another letter case, the other form named",
       {{"A.DFM", kFormText}, {"A.bindfm", kForm}, {"A.dfm", kDamaged}}, {"A.dfm"}, {}, 1,
       "0 restored, 1 not restored\n",
       "quillgate-cli: A.dfm has no backup: A.bindfm is the backup of A.DFM; nothing to restore\n"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make(c.before);
    std::vector<std::string> args{"restore", "--codepage", "1252"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    CliRun run = RunCli(folder, args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.after.empty() ? c.before : c.after, folder.Files());
  }
}

// What the search cannot read is a failure, and the rest is still done.
TEST(Restore, WhatCannotBeSearchedIsNamed) {
  TempFolder folder;
  folder.Make({{"p/a.bindfm", kForm}});
  SKIP_ON_WINDOWS("symbolic links need a privilege there");
  fs::create_symlink("gone.dfm", folder.Path("p/b.bindfm"));
  CliRun run = RunCli(folder, {"restore", "p"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("restored p/a.dfm from p/a.bindfm\n1 restored, 1 not restored\n", run.out);
  EXPECT_EQ("quillgate-cli: p/b.bindfm: cannot be read: a symbolic link that leads nowhere\n", run.err);
  EXPECT_EQ((Snapshot{{"p", "<folder>"}, {"p/a.dfm", kForm}, {"p/b.bindfm", "-> gone.dfm"}}),
            folder.Files());
}

// After a convert that deleted its backups there is nothing to restore,
// and a line says why rather than leave the user to guess.
TEST(Restore, NothingFoundSaysWhy) {
  const std::string why =
      "quillgate-cli: no backups under the PATHs: convert deletes each backup once its text is on "
      "disk, unless --keep-backup is given (or characters were lost), so its conversions are "
      "complete and cannot be undone from here\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"restore", "p"}, "0 restored, 0 not restored\n"},
      {{"restore", "--dry-run", "p"}, "0 would be restored, 0 would not be restored; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempFolder folder;
    folder.Make({{"p/a.dfm", kFormText}});
    CliRun run = RunCli(folder, c.args);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(why, run.err);
  }
}

// --dry-run tells what restore would do, and why it would leave what it
// leaves, and changes nothing.
TEST(Restore, DryRunChangesNothing) {
  std::string edited = kFormText;
  edited.replace(edited.find("100"), 3, "101");
  const Snapshot files{{"p", "<folder>"},
                       {"p/a.bindfm", kForm},
                       {"p/a.dfm", kFormText},
                       {"p/b.bindfm", kForm},
                       {"p/b.dfm", edited},
                       {"p/c.bindfm", kForm},
                       {kTemporary, kFormText}};
  TempFolder folder;
  folder.Make(files);
  CliRun run = RunCli(folder, {"restore", "--dry-run", "p"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("would restore p/a.dfm from p/a.bindfm\n"
            "would restore p/c.dfm from p/c.bindfm\n"
            "would remove " + kTemporary + ", left by an interrupted conversion\n"
            "2 would be restored, 1 would not be restored, 1 hidden text would be removed; nothing "
            "was changed\n",
            run.out);
  EXPECT_EQ("quillgate-cli: p/b.dfm is not the text that p/b.bindfm converts to in any code page: "
            "it was changed after the conversion; p/b.bindfm would be left as it is\n",
            run.err);
  EXPECT_EQ(files, folder.Files());
  // The real run does what the dry run said.
  run = RunCli(folder, {"restore", "p"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("restored p/a.dfm from p/a.bindfm\nrestored p/c.dfm from p/c.bindfm\n"
            "removed " + kTemporary + ", left by an interrupted conversion\n"
            "2 restored, 1 not restored, 1 hidden text removed\n",
            run.out);
}

TEST(Restore, BadUsageChangesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"restore"}, "no PATH given"},
      {{"restore", "--keep-backup", "."}, "unknown option '--keep-backup'"},
      {{"restore", "--verbose", "."}, "unknown option '--verbose'"},
      {{"restore", "@missing.txt"},
       "cannot read the list of files 'missing.txt': no such file or folder"},
      {{"restore", ".", "--codepage"}, "--codepage needs a value"},
      {{"restore", "--codepage", "65001", "."},
       "unsupported code page '65001' (use 874, 932, 936, 949, 950 or 1250 to 1258)"},
      {{"restore", "--help", "--frobnicate"}, "unknown option '--frobnicate'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempFolder folder;
    folder.Make({{"a.bindfm", kForm}});
    CliRun run = RunCli(folder, c.args);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("quillgate-cli: " + c.message +
                  "\nTry 'quillgate-cli restore --help' for more information.\n",
              run.err);
    EXPECT_EQ((Snapshot{{"a.bindfm", kForm}}), folder.Files());
  }
  // A PATH that does not exist stops the run before anything is done.
  TempFolder folder;
  folder.Make({{"a.bindfm", kForm}});
  CliRun run = RunCli(folder, {"restore", "a.bindfm", "missing"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_EQ("quillgate-cli: cannot access 'missing': no such file or folder\n", run.err);
  EXPECT_EQ((Snapshot{{"a.bindfm", kForm}}), folder.Files());
}

TEST(Restore, HelpShowsIt) {
  TempFolder folder;
  CliRun run = RunCli(folder, {"restore", "--help"});
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(Contains(run.out, "Usage: quillgate-cli restore [OPTION]... [--] PATH...\n"
                                "  Puts backups (.bindfm) back in place of their text form files"))
      << run.out;
}

// Conversions killed outright: fork and signals, POSIX only (Windows:
// windows_files_test).
#ifndef _WIN32
// Waits until the conversion started in `folder` has a hidden text or a
// backup under "t/d0" to "t/d5", that is, until it is at work on a form.
// False when it ended first, or took too long and was ended: either way it
// has been waited for.
bool WaitForWork(const TempFolder& folder, pid_t convert) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 6; ++i) {
      for (const FolderEntry& entry : ListFolder(folder.Path("t/d" + std::to_string(i)))) {
        if (entry.name.starts_with(".") || entry.name.ends_with(".bindfm")) return true;
      }
    }
    if (waitpid(convert, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(convert, SIGKILL);
  waitpid(convert, nullptr, 0);
  return false;
}

// A conversion killed outright at any moment leaves nothing that restore
// cannot mend: afterwards each form is its binary form file or its whole
// text, and nothing else is left beside it.
TEST(Restore, MendsWhatKilledConversionsLeft) {
  SetCodePage(1252);
  TempFolder folder;
  Snapshot binaries;
  std::map<std::string, std::string> texts;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "t/d" + std::to_string(i % 6) + "/Form" + std::to_string(i) + ".dfm";
    const FormCorpus corpus = i % 2 == 0 ? FormCorpus::kTypical : FormCorpus::kFloatHeavy;
    binaries[name] = GenerateBinaryForm(corpus, 1000 + (i * 97) % 6000, i + 1);
    MemoryViewStream input(binaries[name]);
    MemoryStream output;
    ConversionStats stats;
    ConvertBinaryForm(input, output, &stats);
    ASSERT_EQ(0u, stats.lost_characters) << name;
    texts[name] = output.Bytes();
  }
  folder.Make(binaries);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int interrupted = 0;  // backups and hidden texts found after the kills
  struct Round {
    // The kill comes this many milliseconds, or up to 5 more, after the
    // conversion is first seen at work: process start-up, slow under a
    // sanitizer, does not count.
    int after_ms;
    bool keep_backups;  // every text done lies beside its backup
  };
  for (Round round : {Round{0, false}, Round{5, true}, Round{30, false}}) {
    const int delay_ms = round.after_ms + static_cast<int>(random() % 6);
    SCOPED_TRACE("killed " + std::to_string(delay_ms) + " ms into the work");
    std::vector<std::string> args{"convert", "--codepage", "1252", "t"};
    if (round.keep_backups) args.insert(args.begin() + 1, "--keep-backup");
    pid_t convert = StartCli(folder, args, "/dev/null");
    const bool working = WaitForWork(folder, convert);
    EXPECT_TRUE(working);
    if (working) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      kill(convert, SIGKILL);
      waitpid(convert, nullptr, 0);
    }
    for (const auto& [name, bytes] : folder.Files()) {
      if (!binaries.contains(name) && bytes != "<folder>") ++interrupted;
    }

    CliRun run = RunCli(folder, {"restore", "--codepage", "1252", "t"});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    std::size_t forms = 0;
    for (const auto& [name, bytes] : folder.Files()) {
      if (bytes == "<folder>") continue;
      ASSERT_TRUE(binaries.contains(name)) << name << " left";
      EXPECT_TRUE(bytes == binaries[name] || bytes == texts[name]) << name;
      ++forms;
    }
    EXPECT_EQ(binaries.size(), forms);
  }
  EXPECT_GT(interrupted, 0) << "no kill came in the middle of a conversion";

  CliRun run = RunCli(folder, {"convert", "--codepage", "1252", "t"});
  EXPECT_EQ(0, run.status) << run.err;
  std::size_t forms = 0;
  for (const auto& [name, bytes] : folder.Files()) {
    if (bytes == "<folder>") continue;
    ASSERT_TRUE(texts.contains(name)) << name << " left";
    EXPECT_EQ(texts[name], bytes) << name;
    ++forms;
  }
  EXPECT_EQ(texts.size(), forms);
}

#endif

}  // namespace
}  // namespace quillgate

namespace quillgate {
namespace {

// Form1.DFM backs up as Form1.bindfm and goes back under its own name.
TEST(Restore, AFormInCapitalsGoesBackUnderItsName) {
  SKIP_ON_WINDOWS("names that differ only in letter case are one file there");
  struct Case {
    std::vector<std::string> args;
    Snapshot before;
    std::string out;
    Snapshot after;
  };
  const Case cases[] = {
      {{"restore", "p"}, {{"p/B.DFM", kFormText}, {"p/B.bindfm", kForm}},
       "restored p/B.DFM from p/B.bindfm\n1 restored, 0 not restored\n", {{"p/B.DFM", kForm}}},
      {{"restore", "p/B.DFM"}, {{"p/B.DFM", kFormText}, {"p/B.bindfm", kForm}},
       "restored p/B.DFM from p/B.bindfm\n1 restored, 0 not restored\n", {{"p/B.DFM", kForm}}},
      // Stopped between the two moves: the hidden text carries the name.
      {{"restore", "p"}, {{"p/B.bindfm", kForm}, {"p/.B.DFM.quillgate-Ab3xYz", kFormText}},
       "restored p/B.DFM from p/B.bindfm\n"
       "removed p/.B.DFM.quillgate-Ab3xYz, left by an interrupted conversion\n"
       "1 restored, 0 not restored, 1 hidden text removed\n",
       {{"p/B.DFM", kForm}}},
      // Without it nothing tells the old letter case.
      {{"restore", "p"}, {{"p/B.bindfm", kForm}},
       "restored p/B.dfm from p/B.bindfm\n1 restored, 0 not restored\n", {{"p/B.dfm", kForm}}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make(c.before);
    CliRun run = RunCli(folder, c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ("", run.err);
    Snapshot after = c.after;
    after["p"] = "<folder>";
    EXPECT_EQ(after, folder.Files());
  }
}

}  // namespace
}  // namespace quillgate
