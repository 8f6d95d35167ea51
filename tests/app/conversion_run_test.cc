// Convert with no window: trees scanned from folders that the tests make,
// what a run converts, counts and reports, and that each file is converted
// as the scan found it, whatever its label shows by then.
#include "app/conversion_run.h"

#ifndef _WIN32
#include <sys/file.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/file_tree.h"
#include "app/tick_logic.h"
#include "core/test_support.h"
#include "files/form_names.h"
#include "files/outcome_words.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

using testing::BinaryForm;
using testing::Crlf;
using testing::Hex;
using testing::ShortString;
using testing::Snapshot;
using testing::TempFolder;

// object Form1: TForm1 / Left = 100 / end, with its resource header.
const std::string kBinary = BinaryForm(ShortString("Left") + Hex("03 64 00"));
const std::string kText = "object Form1: TForm1\r\n  Left = 100\r\nend\r\n";

FileTree Scan(const std::string& path) {
  FileTree tree;
  AddPath(tree, nullptr, path);
  ExpandAll(tree);
  return tree;
}

// `path` with "/" where Windows joined with "\\", as the tests write paths.
std::string Slashed(std::string path) {
  if (kPathSeparator != '/') std::replace(path.begin(), path.end(), kPathSeparator, '/');
  return path;
}

// The node found as `path`; fails the test when there is none.
FileTreeNode* Found(FileTree& tree, const std::string& path) {
  std::vector<FileTreeNode*> pending;
  for (auto& root : tree.roots) pending.push_back(root.get());
  while (!pending.empty()) {
    FileTreeNode* node = pending.back();
    pending.pop_back();
    if (Slashed(node->found_path) == Slashed(path)) return node;
    for (auto& child : node->children) pending.push_back(child.get());
  }
  ADD_FAILURE() << "no node found as " << path;
  static FileTreeNode none;
  return &none;
}

void Untick(FileTreeNode* node) { ToggleState(node, Unchecked, Checked, PartlyChecked); }

struct Counts {
  std::int32_t converted;
  std::int32_t not_converted;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& counts) {
  return out << counts.converted << " converted, " << counts.not_converted << " not";
}

Counts RunOver(ConversionRun& run, const FileTree& tree) {
  run.Run(tree);
  return {run.ConvertedCount(), run.NotConvertedCount()};
}

TEST(SummaryText, Table) {
  struct Case {
    std::int32_t converted;
    std::int32_t not_converted;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "No File(s) Selected."},
      {3, 0, "File(s) Converted."},
      {2, 1, "2 File(s) Converted.\r\r1 File(s) not Converted\r\rThose are not binary dfm files."},
      {0, 3, "0 File(s) Converted.\r\r3 File(s) not Converted\r\rThose are not binary dfm files."},
      {12345, 67890,
       "12345 File(s) Converted.\r\r67890 File(s) not Converted\r\rThose are not binary dfm files."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, SummaryText(c.converted, c.not_converted))
        << c.converted << " " << c.not_converted;
  }
}

TEST(LossReportText, NamesTheCodePageAndEachFileOnALineOfItsOwn) {
  EXPECT_EQ(
      "Some characters of these files cannot be written in code page 932 and were replaced by "
      "\"?\" or a similar character. Their binary form files are kept beside them with the "
      "extension .bindfm:\r\r/p/a.dfm\r/p/sub/b.dfm",
      LossReportText({"/p/a.dfm", "/p/sub/b.dfm"}, 932));
}

TEST(ConversionRun, AnEmptyTreeSelectsNothing) {
  FileTree tree;
  ConversionRun run(false);
  EXPECT_EQ((Counts{0, 0}), RunOver(run, tree));
  EXPECT_EQ("No File(s) Selected.", run.Summary());
  EXPECT_EQ("", run.LossNote());
}

TEST(ConversionRun, ConvertsEveryTickedFileAndDeletesOrKeepsTheBackups) {
  for (const bool keep_backups : {false, true}) {
    TempFolder folder;
    folder.Make({{"a.dfm", kBinary}, {"sub/s.dfm", kBinary}, {"sub/t.dfm", kText},
                 {"notes.txt", kBinary}});
    FileTree tree = Scan(folder.path());
    ConversionRun run(keep_backups);
    EXPECT_EQ((Counts{2, 1}), RunOver(run, tree)) << keep_backups;
    EXPECT_EQ("2 File(s) Converted.\r\r1 File(s) not Converted\r\rThose are not binary dfm files.",
              run.Summary());
    Snapshot expected = {{"a.dfm", kText}, {"notes.txt", kBinary}, {"sub", "<folder>"},
                         {"sub/s.dfm", kText}, {"sub/t.dfm", kText}};
    if (keep_backups) {
      expected["a.bindfm"] = kBinary;
      expected["sub/s.bindfm"] = kBinary;
    }
    EXPECT_EQ(expected, folder.Files()) << keep_backups;

    // A second run over the same tree finds text form files only.
    EXPECT_EQ((Counts{0, 3}), RunOver(run, tree)) << keep_backups;
    EXPECT_EQ(expected, folder.Files()) << keep_backups;
    for (const char* path : {"a.dfm", "sub/s.dfm", "sub/t.dfm"}) {
      EXPECT_EQ(Checked, Found(tree, folder.Path(path))->State) << path;
    }
  }
}

TEST(ConversionRun, UntickedFilesAreNeitherConvertedNorCounted) {
  TempFolder folder;
  folder.Make({{"sub/a.dfm", kBinary}, {"sub/b.dfm", kBinary}, {"c.dfm", kBinary}});
  FileTree tree = Scan(folder.path());
  Untick(Found(tree, folder.Path("sub/b.dfm")));
  ASSERT_EQ(PartlyChecked, Found(tree, folder.Path("sub"))->State);
  ConversionRun run(false);
  EXPECT_EQ((Counts{2, 0}), RunOver(run, tree));
  EXPECT_EQ("File(s) Converted.", run.Summary());
  EXPECT_EQ((Snapshot{{"c.dfm", kText}, {"sub", "<folder>"}, {"sub/a.dfm", kText},
                      {"sub/b.dfm", kBinary}}),
            folder.Files());

  // Nothing ticked: nothing selected, nothing changed.
  TempFolder other;
  other.Make({{"a.dfm", kBinary}});
  FileTree unticked = Scan(other.path());
  Untick(unticked.roots[0].get());
  EXPECT_EQ((Counts{0, 0}), RunOver(run, unticked));
  EXPECT_EQ("No File(s) Selected.", run.Summary());
  EXPECT_EQ((Snapshot{{"a.dfm", kBinary}}), other.Files());
}

TEST(ConversionRun, ATakenBackupNameLeavesBothFiles) {
  TempFolder folder;
  folder.Make({{"a.dfm", kBinary}, {"a.bindfm", "kept"}});
  FileTree tree = Scan(folder.path());
  ConversionRun run(false);
  EXPECT_EQ((Counts{0, 1}), RunOver(run, tree));
  EXPECT_EQ((Snapshot{{"a.dfm", kBinary}, {"a.bindfm", "kept"}}), folder.Files());
}

// No ticked form takes another form's backup name: one whose backup name
// holds another form's backup (kept from a conversion on the command line),
// and two that would share one, whatever tree the window was given, are
// named with the other form and left as they are.
TEST(ConversionRun, NoFormTakesAnotherFormsBackupName) {
  TempFolder folder;
  const Snapshot before{{"a.dfm", kBinary}, {"a.frm", kText}, {"a.bindfm", kBinary},
                        {"b.dfm", kBinary}, {"b.frm", kBinary}, {"c.dfm", kBinary}};
  folder.Make(before);
  FileTree tree = Scan(folder.path());
  // The tick of c.dfm stands for b.frm, which no scan of the window lists.
  FileTreeNode* c = Found(tree, folder.Path("c.dfm"));
  c->found_path = ReplaceExtension(Found(tree, folder.Path("b.dfm"))->found_path, ".frm");
  const std::string a = Found(tree, folder.Path("a.dfm"))->found_path;
  const std::string b = Found(tree, folder.Path("b.dfm"))->found_path;
  ConversionRun run(false);
  EXPECT_EQ((Counts{0, 3}), RunOver(run, tree));
  std::map<std::string, std::string> reasons;
  for (const ConversionFailure& failure : run.Failures()) reasons[failure.path] = failure.reason;
  const std::string two = "; rename one of the two to convert both";
  EXPECT_EQ((std::map<std::string, std::string>{
                {a, "its backup name " + ReplaceExtension(a, ".bindfm") + " is the backup of " +
                        ReplaceExtension(a, ".frm")},
                {b, "its backup name " + ReplaceExtension(b, ".bindfm") + " is also that of " +
                        c->found_path + two},
                {c->found_path, "its backup name " + ReplaceExtension(b, ".bindfm") +
                                    " is also that of " + b + two}}),
            reasons);
  EXPECT_EQ(before, folder.Files());
}

// The files counted as not converted that are not text form files are
// named with their reasons, in tree order; text form files are not, and a
// run with none has no note.
TEST(ConversionRun, FailuresAreNamedWithTheirReasons) {
  TempFolder folder;
  folder.Make({{"a.dfm", kBinary.substr(0, kBinary.size() - 2)},
               {"b.dfm", kBinary},
               {"b.bindfm", "kept"},
               {"c.dfm", kText},
               {"d.dfm", kBinary}});
  FileTree tree = Scan(folder.path());
  ConversionRun run(false);
  EXPECT_EQ((Counts{1, 3}), RunOver(run, tree));
  ASSERT_EQ(2u, run.Failures().size());
  EXPECT_EQ(Slashed(folder.Path("a.dfm")), Slashed(run.Failures()[0].path));
  EXPECT_EQ("Stream read error (at byte 36, in Form1, property Left)", run.Failures()[0].reason);
  EXPECT_EQ(Slashed(folder.Path("b.dfm")), Slashed(run.Failures()[1].path));
  EXPECT_EQ("its backup name " + ReplaceExtension(run.Failures()[1].path, ".bindfm") + " is taken",
            run.Failures()[1].reason);
  EXPECT_EQ(FailureReportText(run.Failures()), run.FailureNote());
  EXPECT_EQ("These files were not converted:\r\r" + run.Failures()[0].path + ": " +
                run.Failures()[0].reason + "\r" + run.Failures()[1].path + ": " +
                run.Failures()[1].reason,
            run.FailureNote());

  folder.Make({{"c.dfm", kText}});
  FileTree text_only = Scan(folder.Path("c.dfm"));
  EXPECT_EQ((Counts{0, 1}), RunOver(run, text_only));
  EXPECT_EQ("", run.FailureNote());
}

// The window tells every name what it is, as the command line does: a file
// that is no form file and a damaged binary form are named with what they
// are, and one file reached by a symbolic link beside it is converted once,
// at once, the link named.
TEST(ConversionRun, EveryNameIsToldWhatItIs) {
  SKIP_ON_WINDOWS("symbolic links need a privilege there");
  TempFolder folder;
  folder.Make({{"a.dfm", kBinary}, {"bad.dfm", "\xFE" + kBinary.substr(1)}, {"empty.dfm", ""}});
  std::filesystem::create_symlink("a.dfm", folder.Path("link.dfm"));
  FileTree tree = Scan(folder.path());
  ConversionRun run(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ((Counts{1, 3}), RunOver(run, tree));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::map<std::string, std::string> reasons;
  for (const ConversionFailure& failure : run.Failures()) reasons[Slashed(failure.path)] = failure.reason;
  EXPECT_EQ((std::map<std::string, std::string>{
                {Slashed(folder.Path("bad.dfm")),
                 "a damaged binary form file: it begins with FE 0A 00, not FF 0A 00, and its "
                 "signature TPF0 lies at byte 11"},
                {Slashed(folder.Path("empty.dfm")), "not a form file (an empty file)"},
                {Slashed(folder.Path("link.dfm")),
                 "a symbolic link to " + Slashed(folder.Path("a.dfm")) + ", which is taken in its place"}}),
            reasons);
  EXPECT_EQ(kText, TempFolder::Read(folder.Path("a.dfm")));
}

// Each outcome beyond "converted" has one wording, shared by the command
// line (its line on standard error) and the window (its note after the
// summary): a backup kept because its folder could not be flushed, one that
// could not be deleted, permissions a text could not keep. A backup deleted,
// kept as asked or kept for lost characters (the loss note's) makes none.
TEST(ConvertedButLines, OneWordingForBothFrontEnds) {
  struct Case {
    const char* what;
    BackupFate backup;
    std::string failure;
    std::string permissions;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"deleted", BackupFate::kDeleted, "", "", {}},
      {"kept as asked", BackupFate::kKeptAsAsked, "", "", {}},
      {"kept for lost characters", BackupFate::kKeptForLoss, "", "", {}},
      {"not deleted", BackupFate::kNotDeleted,
       "its binary form file p/a.bindfm could not be deleted: Permission denied", "",
       {"p/a.dfm: converted, but its binary form file p/a.bindfm could not be deleted: Permission "
        "denied. Once its text is as it should be, delete p/a.bindfm yourself; a restore would put "
        "it back in place of the text"}},
      {"folder not flushed", BackupFate::kKeptUnflushed,
       "cannot make sure that its text is on disk (the folder p could not be flushed: Input/output "
       "error)",
       "",
       {"p/a.dfm: converted, but cannot make sure that its text is on disk (the folder p could not "
        "be flushed: Input/output error); its binary form file is kept as p/a.bindfm"}},
      {"permissions not kept", BackupFate::kDeleted, "",
       "the form's group 100 could not be kept: its text has group 0",
       {"p/a.dfm: converted, but the form's group 100 could not be kept: its text has group 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileConversionReport report;
    report.path = "p/a.dfm";
    report.outcome = FileOutcome::kConverted;
    report.backup = c.backup;
    report.backup_path = "p/a.bindfm";
    report.failure = c.failure;
    report.permissions = c.permissions;
    EXPECT_EQ(c.lines, ConvertedButLines(report));
    ConversionRun run(false);
    run.Count(report);
    EXPECT_EQ(1, run.ConvertedCount());
    EXPECT_EQ(c.lines, run.ConvertedButLines());
    EXPECT_EQ(c.lines.empty() ? std::string() : ConvertedButReportText(c.lines), run.ConvertedButNote());
  }
  EXPECT_EQ("These files were converted, but something of them stays to be seen to:\r\rp/a.dfm: "
            "one\rp/b.dfm: two",
            ConvertedButReportText({"p/a.dfm: one", "p/b.dfm: two"}));
}

// A form that another program holds is waited for as the window is told,
// then ends the run with the error that says another program holds it.
TEST(ConversionRun, AHeldFormIsWaitedForThenEndsTheRun) {
  TempFolder folder;
  folder.Make({{"a.dfm", kBinary}});
  testing::LockingProcess other(folder.Path("a.dfm"), LOCK_EX);
  FileTree tree = Scan(folder.path());
  std::vector<std::pair<std::string, bool>> told;
  int kept_alive = 0;
  RunWaitView view;
  view.waiting = [&](const std::string& path, bool waiting) { told.emplace_back(path, waiting); };
  view.keep_alive = [&] { ++kept_alive; };
  view.lock_wait = std::chrono::milliseconds(300);
  ConversionRun run(false, view);
  try {
    run.Run(tree);
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(EWOULDBLOCK, error.SystemError());
  }
  ASSERT_EQ(2u, told.size());
  EXPECT_EQ(Slashed(folder.Path("a.dfm")), Slashed(told[0].first));
  EXPECT_TRUE(told[0].second);
  EXPECT_FALSE(told[1].second);
  EXPECT_GT(kept_alive, 0);
  EXPECT_EQ((Snapshot{{"a.dfm", kBinary}}), folder.Files());
}

// A file gone since the scan ends the run at that file: the files before it
// in tree order are converted, those after it are not.
TEST(ConversionRun, AFileDeletedSinceTheScanEndsTheRunThere) {
  TempFolder folder;
  folder.Make({{"sub/a.dfm", kBinary}, {"sub/b.dfm", kBinary}, {"sub/c.dfm", kBinary}});
  FileTree tree = Scan(folder.path());
  const FileTreeNode& sub = *tree.roots[0]->children[0];
  std::vector<std::string> order;
  for (const auto& file : sub.children) order.push_back(file->found_path);
  std::filesystem::remove(order[1]);
  ConversionRun run(false);
  EXPECT_THROW_MSG(run.Run(tree), EFOpenError, "Cannot open file " + order[1]);
  EXPECT_EQ(kText, TempFolder::Read(order[0]));
  EXPECT_EQ(kBinary, TempFolder::Read(order[2]));
  EXPECT_FALSE(std::filesystem::exists(order[0].substr(0, order[0].size() - 4) + ".bindfm"));
}

TEST(ConversionRun, FilesThatLostCharactersKeepTheirBackupsAndAreNamed) {
  // Hint = wide string "A" U+4E2D, which code page 1252 cannot hold.
  const std::string lossy = BinaryForm(ShortString("Hint") + Hex("12 02 00 00 00 41 00 2D 4E"));
  const int code_page = AnsiCodePage();
  SetCodePage(1252);
  TempFolder folder;
  folder.Make({{"a.dfm", kBinary}, {"b.dfm", lossy}});
  FileTree tree = Scan(folder.path());
  ConversionRun run(false);
  EXPECT_EQ((Counts{2, 0}), RunOver(run, tree));
  ASSERT_EQ(1u, run.LossyFiles().size());
  EXPECT_EQ(Slashed(folder.Path("b.dfm")), Slashed(run.LossyFiles()[0]));
  EXPECT_EQ(LossReportText(run.LossyFiles(), 1252), run.LossNote());
  SetCodePage(code_page);
  EXPECT_EQ("File(s) Converted.", run.Summary());
  EXPECT_EQ((Snapshot{{"a.dfm", kText},
                      {"b.dfm", Crlf("object Form1: TForm1\n  Hint = 'A?'\nend\n")},
                      {"b.bindfm", lossy}}),
            folder.Files());
}

TEST(ConversionRun, OnlyTheFirstTopLevelNodeIsWalked) {
  TempFolder folder;
  folder.Make({{"one/a.dfm", kBinary}, {"two/b.dfm", kBinary}});
  FileTree tree;
  AddPath(tree, nullptr, folder.Path("one"));
  AddPath(tree, nullptr, folder.Path("two"));
  ASSERT_EQ(2u, tree.roots.size());
  ConversionRun run(false);
  EXPECT_EQ((Counts{1, 0}), RunOver(run, tree));
  EXPECT_EQ(kText, TempFolder::Read(folder.Path("one/a.dfm")));
  EXPECT_EQ(kBinary, TempFolder::Read(folder.Path("two/b.dfm")));
}

// A form file picked as such is the tree's only node, with no folder above
// it: it is converted from the path it was found as.
TEST(ConversionRun, AFormFileScannedAsTheTopNodeIsConverted) {
  TempFolder folder;
  folder.Make({{"a.dfm", kBinary}});
  FileTree tree = Scan(folder.Path("a.dfm"));
  ConversionRun run(false);
  EXPECT_EQ((Counts{1, 0}), RunOver(run, tree));
  EXPECT_EQ((Snapshot{{"a.dfm", kText}}), folder.Files());
}

// A label is a label: editing one in place changes what the tree shows and
// nothing else. Each case scans "picked" holding sub/A.dfm and sub/B.dfm,
// beside a form outside it, edits, and converts.
TEST(ConversionRun, ALabelIsOnlyALabel) {
  struct Case {
    const char* what;
    std::function<void(FileTree&, const TempFolder&)> edit;
    Counts counts;
    Snapshot after;
  };
  const Snapshot before = {{"outside", "<folder>"},        {"outside/Victim.dfm", kBinary},
                           {"picked", "<folder>"},         {"picked/sub", "<folder>"},
                           {"picked/sub/A.dfm", kBinary},  {"picked/sub/B.dfm", kBinary}};
  auto with = [&before](Snapshot changes) {
    Snapshot files = before;
    for (auto& [name, bytes] : changes) files[name] = bytes;
    return files;
  };
  const Case cases[] = {
      {"A's label names B, which is unticked: A is converted, B stays binary",
       [](FileTree& tree, const TempFolder& folder) {
         Untick(Found(tree, folder.Path("picked/sub/B.dfm")));
         Found(tree, folder.Path("picked/sub/A.dfm"))->Text = "B.dfm";
       },
       {1, 0}, with({{"picked/sub/A.dfm", kText}})},
      {"A's label leads out of the picked folder: the form there stays binary",
       [](FileTree& tree, const TempFolder& folder) {
         Found(tree, folder.Path("picked/sub/A.dfm"))->Text = "../../outside/Victim.dfm";
       },
       {2, 0}, with({{"picked/sub/A.dfm", kText}, {"picked/sub/B.dfm", kText}})},
      {"A's label names no file: the run converts A and goes on",
       [](FileTree& tree, const TempFolder& folder) {
         Found(tree, folder.Path("picked/sub/A.dfm"))->Text = "nothing.dfm";
       },
       {2, 0}, with({{"picked/sub/A.dfm", kText}, {"picked/sub/B.dfm", kText}})},
      {"the folder's label names another folder: its own files are converted",
       [](FileTree& tree, const TempFolder& folder) {
         Found(tree, folder.Path("picked/sub"))->Text = folder.Path("outside");
         Found(tree, folder.Path("picked/sub/A.dfm"))->Text = "Victim.dfm";
       },
       {2, 0}, with({{"picked/sub/A.dfm", kText}, {"picked/sub/B.dfm", kText}})},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make(before);
    FileTree tree = Scan(folder.Path("picked"));
    c.edit(tree, folder);
    ConversionRun run(false);
    EXPECT_EQ(c.counts, RunOver(run, tree)) << c.what;
    EXPECT_EQ(c.after, folder.Files()) << c.what;
  }
}

}  // namespace
}  // namespace quillgate
