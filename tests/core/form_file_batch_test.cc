// Batches of form files converted in place: what is left on disk after
// files change under a conversion, the permissions of the texts, the
// backups, and two batches on one folder at once.
#include "files/form_file_batch.h"

#ifndef _WIN32
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;
using testing::BinaryForm;
using testing::Crlf;
using testing::Hex;
using testing::ShortString;
using testing::Snapshot;
using testing::TempFolder;

const std::string kForm = BinaryForm(ShortString("Left") + Hex("03 64 00"));
const std::string kFormText = Crlf("object Form1: TForm1\n  Left = 100\nend\n");
// Hint = wide string "A" U+4E2D, which code page 1252 cannot hold.
const std::string kLossyForm = BinaryForm(ShortString("Hint") + Hex("12 02 00 00 00 41 00 2D 4E"));
const std::string kLossyText = Crlf("object Form1: TForm1\n  Hint = 'A?'\nend\n");

struct BatchRun {
  std::vector<FileConversionReport> reports;
  std::unique_ptr<FormFileBatch> owned;
  FormFileBatch& batch;

  explicit BatchRun(BatchOptions options = {})
      : owned(std::make_unique<FormFileBatch>(
            options, [this](const FileConversionReport& r) { reports.push_back(r); })),
        batch(*owned) {}

  // Ends the batch, `batch` with it. Its closing threads have then closed
  // every deleted form: on Windows a deleted file stays listed until its
  // last handle is closed.
  void End() { owned.reset(); }
};

TEST(FormFileBatch, ConvertsDeletesBackupsAndReportsInOrder) {
  const int code_page = AnsiCodePage();
  SetCodePage(1252);
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}, {"b.dfm", "object B: TB\r\nend\r\n"}, {"c.dfm", kLossyForm},
               {"d.dfm", Hex("FF 0A 00")}, {"sub/e.dfm", kForm}});
  BatchRun run;
  for (const char* name : {"a.dfm", "b.dfm", "c.dfm", "d.dfm", "sub/e.dfm"}) {
    run.batch.Add(folder.Path(name));
  }
  EXPECT_TRUE(run.reports.empty()) << "nothing is reported before it is on disk";
  run.batch.Commit();
  SetCodePage(code_page);

  ASSERT_EQ(5u, run.reports.size());
  const FileOutcome expected[] = {FileOutcome::kConverted, FileOutcome::kNotBinary,
                                  FileOutcome::kConverted, FileOutcome::kFailed,
                                  FileOutcome::kConverted};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(expected[i], run.reports[i].outcome) << i;
  EXPECT_EQ(folder.Path("a.dfm"), run.reports[0].path);
  EXPECT_EQ("Stream read error (at byte 10, before the first object)", run.reports[3].failure);
  // Lost characters keep the backup: the original lives only there.
  EXPECT_EQ(1u, run.reports[2].stats.lost_characters);
  EXPECT_TRUE(run.reports[2].backup_kept);
  EXPECT_FALSE(run.reports[0].backup_kept);
  EXPECT_FALSE(run.reports[4].backup_kept) << run.reports[4].failure;
  run.End();
  EXPECT_EQ((Snapshot{{"a.dfm", kFormText},
                      {"b.dfm", "object B: TB\r\nend\r\n"},
                      {"c.dfm", kLossyText},
                      {"c.bindfm", kLossyForm},
                      {"d.dfm", Hex("FF 0A 00")},
                      {"sub", "<folder>"},
                      {"sub/e.dfm", kFormText}}),
            folder.Files());
}

TEST(FormFileBatch, KeepsBackupsWhenAsked) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  BatchOptions options;
  options.keep_backups = true;
  BatchRun run(options);
  run.batch.Add(folder.Path("a.dfm"));
  run.batch.Commit();
  ASSERT_EQ(1u, run.reports.size());
  EXPECT_TRUE(run.reports[0].backup_kept);
  EXPECT_EQ((Snapshot{{"a.dfm", kFormText}, {"a.bindfm", kForm}}), folder.Files());
}

// Another program changes the form after it was read and before its text
// takes its place: the form is left as the other program made it.
TEST(FormFileBatch, FormChangedMeanwhileIsLeftAlone) {
  SKIP_ON_WINDOWS("no other program can write a form that a conversion holds there");
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
  };
  const Case cases[] = {
      {"replaced by a new file, as editors save",
       [](const std::string& path) {
         const std::string fresh = path + ".new";
         std::FILE* file = std::fopen(fresh.c_str(), "wb");
         std::fputs("edited", file);
         std::fclose(file);
         std::rename(fresh.c_str(), path.c_str());
       }},
      {"rewritten in place",
       [](const std::string& path) {
         std::FILE* file = std::fopen(path.c_str(), "wb");
         std::fputs("edited", file);
         std::fclose(file);
       }},
      {"removed",
       [](const std::string& path) { std::remove(path.c_str()); }},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}});
    BatchRun run;
    run.batch.Add(folder.Path("a.dfm"));
    c.change(folder.Path("a.dfm"));
    run.batch.Commit();
    ASSERT_EQ(1u, run.reports.size()) << c.what;
    EXPECT_EQ(FileOutcome::kFailed, run.reports[0].outcome) << c.what;
    EXPECT_NE(std::string::npos, run.reports[0].failure.find("changed by another program"))
        << c.what;
    Snapshot expected;
    if (std::string(c.what) != "removed") expected["a.dfm"] = "edited";
    EXPECT_EQ(expected, folder.Files()) << c.what;
  }
}

TEST(FormFileBatch, TextRemovedMeanwhileLeavesTheForm) {
  SKIP_ON_WINDOWS("a file held open is only marked for deletion there, and keeps its name");
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  BatchRun run;
  run.batch.Add(folder.Path("a.dfm"));
  for (const auto& [name, bytes] : folder.Files()) {
    if (IsTemporaryTextName(name)) fs::remove(folder.Path(name));
  }
  run.batch.Commit();
  ASSERT_EQ(1u, run.reports.size());
  EXPECT_EQ(FileOutcome::kFailed, run.reports[0].outcome);
  EXPECT_NE(std::string::npos, run.reports[0].failure.find("removed by another program"));
  EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
}

TEST(FormFileBatch, AbandonedBatchLeavesFormsAsTheyWere) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}, {"b.dfm", kForm}});
  {
    BatchRun run;
    run.batch.Add(folder.Path("a.dfm"));
    run.batch.Add(folder.Path("b.dfm"));
  }
  EXPECT_EQ((Snapshot{{"a.dfm", kForm}, {"b.dfm", kForm}}), folder.Files());
}

// Groups committed behind the conversion of the next: what a file's test
// decides is told at once, the rest in the order added once its group is
// finished, and every form ends as its text.
TEST(FormFileBatch, CommitBehindReportsEachFileOnce) {
  TempFolder folder;
  Snapshot before{{"d0", "<folder>"}, {"d1", "<folder>"}};
  Snapshot expected = before;
  std::vector<std::string> names;
  std::vector<std::string> binary_paths;
  for (int i = 0; i < 13; ++i) {
    const std::string name = "d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".dfm";
    before[name] = i % 4 == 3 ? kFormText : kForm;
    expected[name] = kFormText;
    names.push_back(name);
    if (before[name] == kForm) binary_paths.push_back(folder.Path(name));
  }
  folder.Make(before);
  BatchOptions options;
  options.commit_behind = true;
  options.group_size = 2;
  BatchRun run(options);
  for (const std::string& name : names) {
    run.batch.Add(folder.Path(name));
    if (before[name] == kFormText) {
      ASSERT_FALSE(run.reports.empty()) << name;
      EXPECT_EQ(folder.Path(name), run.reports.back().path);
      EXPECT_EQ(FileOutcome::kNotBinary, run.reports.back().outcome);
    }
  }
  run.batch.Commit();
  std::vector<std::string> converted;
  for (const FileConversionReport& report : run.reports) {
    if (report.outcome == FileOutcome::kConverted) converted.push_back(report.path);
    EXPECT_FALSE(report.backup_kept) << report.path;
  }
  EXPECT_EQ(names.size(), run.reports.size());
  EXPECT_EQ(binary_paths, converted);
  run.End();
  EXPECT_EQ(expected, folder.Files());
}

// Given up with groups handed over: each form is its binary form file or
// its text (its backup then kept unless its names were flushed), and no
// hidden text is left.
TEST(FormFileBatch, AbandonedBatchBehindLeavesEachFormWhole) {
  TempFolder folder;
  Snapshot before;
  for (int i = 0; i < 11; ++i) before["f" + std::to_string(i) + ".dfm"] = kForm;
  folder.Make(before);
  {
    BatchOptions options;
    options.commit_behind = true;
    options.group_size = 2;
    BatchRun run(options);
    for (const auto& [name, bytes] : before) run.batch.Add(folder.Path(name));
  }
  const Snapshot after = folder.Files();
  std::size_t texts = 0;
  for (const auto& [name, bytes] : before) {
    const std::string backup = name.substr(0, name.size() - 4) + ".bindfm";
    ASSERT_TRUE(after.count(name)) << name;
    if (after.at(name) == kFormText) {
      ++texts;
      if (after.count(backup)) {
        EXPECT_EQ(kForm, after.at(backup)) << name;
      }
    } else {
      EXPECT_EQ(kForm, after.at(name)) << name;
      EXPECT_FALSE(after.count(backup)) << name;
    }
  }
  EXPECT_GT(texts, 0u) << "groups were handed over before the end";
  for (const auto& [name, bytes] : after) {
    EXPECT_FALSE(IsTemporaryTextName(name)) << name;
    EXPECT_TRUE(before.count(name) || name.ends_with(".bindfm")) << name;
  }
}

// Permission bits and owners: POSIX only (Windows: windows_files_test).
#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(FormFileBatch, TextKeepsTheFormsPermissions) {
  TempFolder folder;
  const mode_t modes[] = {0600, 0444, 0640, 0755, 0604};
  std::vector<std::string> paths;
  for (mode_t mode : modes) {
    const std::string name = "m" + std::to_string(mode) + ".dfm";
    folder.Make({{name, kForm}});
    paths.push_back(folder.Path(name));
    chmod(paths.back().c_str(), mode);
  }
  // As root, the owner and group go with it too.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown(paths[0].c_str(), 4321, 4322));
  }

  BatchOptions options;
  options.keep_backups = true;
  BatchRun run(options);
  for (const std::string& path : paths) run.batch.Add(path);
  run.batch.Commit();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(FileOutcome::kConverted, run.reports[i].outcome) << paths[i];
    EXPECT_EQ(modes[i], ModeOf(paths[i])) << paths[i];
    EXPECT_EQ(modes[i], ModeOf(ReplaceExtension(paths[i], kBackupExtension))) << paths[i];
    EXPECT_EQ("", run.reports[i].permissions) << paths[i];
  }
  if (root) {
    struct stat info {};
    stat(paths[0].c_str(), &info);
    EXPECT_EQ(4321u, info.st_uid);
    EXPECT_EQ(4322u, info.st_gid);
  }
}
#endif

TEST(FormFileBatch, TemporaryTextNames) {
  EXPECT_EQ("/p/.Form1.dfm.quillgate-", TemporaryTextPrefix("/p/Form1.dfm"));
  EXPECT_EQ(".a.dfm.quillgate-", TemporaryTextPrefix("a.dfm"));
  // The hidden name stays within the 255 bytes a name may have.
  const std::string long_name(255, 'x');
  EXPECT_EQ(255u, fs::path(TemporaryTextPrefix("/p/" + long_name) + "XXXXXX").filename().string().size());
  EXPECT_TRUE(IsTemporaryTextName(".Form1.dfm.quillgate-AbC123"));
  EXPECT_FALSE(IsTemporaryTextName("Form1.dfm.quillgate-AbC123"));
  EXPECT_FALSE(IsTemporaryTextName(".Form1.dfm.quillgate-AbC12"));
  EXPECT_FALSE(IsTemporaryTextName(".Form1.dfm"));
}

// Two batches in forked processes: POSIX only.
#ifndef _WIN32
// Two processes convert the same folder at once: each form is converted
// exactly once, by one of them, and nothing else is left.
TEST(FormFileBatch, TwoBatchesAtOnceConvertEachFormOnce) {
  constexpr int kForms = 120;
  TempFolder folder;
  std::vector<std::string> paths;
  for (int i = 0; i < kForms; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.dfm", i);
    folder.Make({{name, kForm}});
    paths.push_back(folder.Path(name));
  }
  int pipes[2][2];
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    if (pipe(pipes[c]) != 0) FAIL();
    children[c] = fork();
    if (children[c] == 0) {
      BatchOptions options;
      options.group_size = 8;
      int converted = 0;
      int other = 0;
      FormFileBatch batch(options, [&](const FileConversionReport& r) {
        if (r.outcome == FileOutcome::kConverted) {
          ++converted;
        } else if (r.outcome != FileOutcome::kNotBinary) {
          ++other;
        }
      });
      for (const std::string& path : paths) {
        try {
          batch.Add(path);
        } catch (const std::exception&) {
          ++other;
        }
      }
      batch.Commit();
      std::string counts = std::to_string(converted) + " " + std::to_string(other);
      (void)!write(pipes[c][1], counts.data(), counts.size());
      _exit(0);
    }
    close(pipes[c][1]);
  }
  int converted_total = 0;
  for (int c = 0; c < 2; ++c) {
    char buffer[64] = {};
    (void)!read(pipes[c][0], buffer, sizeof buffer - 1);
    close(pipes[c][0]);
    int converted = -1;
    int other = -1;
    std::sscanf(buffer, "%d %d", &converted, &other);
    EXPECT_EQ(0, other) << "process " << c;
    converted_total += converted;
    int status = 0;
    waitpid(children[c], &status, 0);
  }
  EXPECT_EQ(kForms, converted_total);
  Snapshot expected;
  for (int i = 0; i < kForms; ++i) expected[fs::path(paths[i]).filename().string()] = kFormText;
  EXPECT_EQ(expected, folder.Files());
}
#endif

// What a run of several jobs must give, file by file, as one job gives it:
// converted, lossy, damaged, already text, a backup name taken, held by
// another process, gone before its turn.
// A wait for a form that another program holds is told with the form's
// path, before and after; a stop asked for during it ends it at once and
// leaves the form as it was. Without leave_busy_files the wait ends in the
// error that says another program holds it.
TEST(FormFileBatch, WaitForAHeldFormIsToldAndCanBeStopped) {
  TempFolder folder;
  folder.Make({{"held.dfm", kForm}});
  const std::string held = folder.Path("held.dfm");
  testing::LockingProcess other(held, LOCK_EX);
  std::vector<std::pair<std::string, bool>> told;
  int asked = 0;
  BatchOptions options;
  options.lock_wait = std::chrono::hours(1);
  options.waiting = [&](const std::string& path, bool starts) { told.emplace_back(path, starts); };
  options.stop_waiting = [&] { return ++asked == 3; };
  std::vector<FileConversionReport> reports;
  {
    FormFileBatch batch(options, [&](const FileConversionReport& r) { reports.push_back(r); });
    batch.Add(held);
    batch.Commit();
  }
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(FileOutcome::kBusy, reports[0].outcome);
  EXPECT_EQ(kWaitInterrupted, reports[0].failure);
  EXPECT_EQ(3, asked);
  EXPECT_EQ((std::vector<std::pair<std::string, bool>>{{held, true}, {held, false}}), told);
  EXPECT_EQ((Snapshot{{"held.dfm", kForm}}), folder.Files());

  options.stop_waiting = nullptr;
  options.lock_wait = std::chrono::milliseconds(20);
  options.leave_busy_files = false;
  FormFileBatch batch(options, [](const FileConversionReport&) {});
  try {
    batch.Add(held);
    FAIL() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ("Cannot open file " + held, error.Message());
    EXPECT_EQ(EWOULDBLOCK, error.SystemError());
  }
}

// A backup or hidden text is left over only while it is there and no
// conversion holds it: one that a run has just moved into place is not.
TEST(FormFileBatch, LeftOverIsThereAndFree) {
  TempFolder folder;
  folder.Make({{".a.dfm.quillgate-AbC123", "text"}, {"b.bindfm", kForm}});
  const std::string held = folder.Path("b.bindfm");
  EXPECT_TRUE(LeftOver(folder.Path(".a.dfm.quillgate-AbC123")));
  EXPECT_TRUE(LeftOver(held));
  EXPECT_FALSE(LeftOver(folder.Path(".c.dfm.quillgate-XyZ789")));
  testing::LockingProcess other(held, LOCK_EX);
  EXPECT_FALSE(LeftOver(held));
}

TEST(ConvertFormFiles, SeveralJobsReportEachFileAsOneJobDoes) {
  const std::string damaged = kForm.substr(0, kForm.size() - 4);
  struct Outcome {
    FileOutcome outcome;
    std::string failure;
    std::size_t lost;
    bool backup_kept;
    bool operator==(const Outcome&) const = default;
  };
  auto run = [&](std::size_t jobs, Snapshot& after) {
    TempFolder folder;
    Snapshot before{{"text.dfm", Crlf("object Form1: TForm1\nend\n")},
                    {"damaged.dfm", damaged},
                    {"lossy.dfm", kLossyForm},
                    {"taken.dfm", kForm},
                    {"taken.bindfm", "an old backup"},
                    {"busy.dfm", kForm}};
    for (int i = 0; i < 24; ++i) before["d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dfm"] = kForm;
    folder.Make(before);
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : before) {
      if (name.ends_with(".dfm")) paths.push_back(folder.Path(name));
    }
    paths.push_back(folder.Path("gone.dfm"));
    testing::LockingProcess other(folder.Path("busy.dfm"), LOCK_EX);
    BatchOptions options;
    options.lock_wait = std::chrono::milliseconds(50);
    options.group_size = 4;
    std::map<std::string, Outcome> outcomes;
    std::size_t started = 0;
    BatchRunEvents events;
    events.starting = [&](std::size_t, const std::string&) { ++started; };
    events.report = [&](const FileConversionReport& r) {
      const std::string name = r.path.substr(folder.path().size() + 1);
      std::string failure = r.failure;  // without the folder, which differs from run to run
      for (std::size_t at; (at = failure.find(folder.path())) != std::string::npos;) {
        failure.replace(at, folder.path().size(), "DIR");
      }
      EXPECT_TRUE(outcomes.emplace(name, Outcome{r.outcome, failure, r.stats.lost_characters,
                                                 r.backup_kept})
                      .second)
          << name << " reported twice";
    };
    const BatchRunResult result = ConvertFormFiles(paths, options, jobs, events);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(0u, result.not_reached);
    EXPECT_EQ(paths.size(), started);
    EXPECT_EQ(paths.size(), outcomes.size());
    after = folder.Files();
    return outcomes;
  };
  const int code_page = AnsiCodePage();
  SetCodePage(1252);
  Snapshot one_after;
  const auto one = run(1, one_after);
  EXPECT_EQ(FileOutcome::kBusy, one.at("busy.dfm").outcome);
  EXPECT_EQ(FileOutcome::kFailed, one.at("gone.dfm").outcome);
  // The system's reason follows the message; its wording is the system's.
  EXPECT_TRUE(one.at("gone.dfm").failure.starts_with("Cannot open file DIR/gone.dfm: "))
      << one.at("gone.dfm").failure;
  EXPECT_EQ(1u, one.at("lossy.dfm").lost);
  EXPECT_EQ(kFormText, one_after.at("d0/f0.dfm"));
  for (std::size_t jobs : {2, 4, 8}) {
    Snapshot after;
    EXPECT_EQ(one, run(jobs, after)) << jobs << " jobs";
    EXPECT_EQ(one_after, after) << jobs << " jobs";
  }
  SetCodePage(code_page);
}

// A stop asked for between files: what is in hand is finished on every
// thread, and the files not taken up are counted and left as they were.
TEST(ConvertFormFiles, StopFinishesTheFilesInHand) {
  for (std::size_t jobs : {1, 3}) {
    TempFolder folder;
    Snapshot before;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
      before["f" + std::to_string(i) + ".dfm"] = kForm;
      paths.push_back(folder.Path("f" + std::to_string(i) + ".dfm"));
    }
    folder.Make(before);
    std::size_t started = 0;
    std::size_t reported = 0;
    BatchRunEvents events;
    events.starting = [&](std::size_t, const std::string&) { ++started; };
    events.report = [&](const FileConversionReport& r) {
      EXPECT_EQ(FileOutcome::kConverted, r.outcome);
      ++reported;
    };
    events.stop = [&] { return started >= 10; };
    BatchOptions options;
    options.group_size = 64;  // nothing committed before the stop
    const BatchRunResult result = ConvertFormFiles(paths, options, jobs, events);
    EXPECT_EQ(10u, started) << jobs;
    EXPECT_EQ(10u, reported) << jobs;
    EXPECT_EQ(30u, result.not_reached) << jobs;
    const Snapshot after = folder.Files();
    EXPECT_EQ(10, std::count_if(after.begin(), after.end(),
                                [](const auto& entry) { return entry.second == kFormText; }))
        << jobs;
    EXPECT_EQ(before.size(), after.size()) << jobs;
  }
}

}  // namespace
}  // namespace quillgate
