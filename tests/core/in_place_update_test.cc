// One form's update, step by step, and what each outcome leaves on disk and
// says, also when the system refuses a step. This program stands in for the
// system's unlink, lstat and fsync (the core calls them by name, and a
// program's own definitions come before the C library's), failing them for
// the names each case asks; otherwise they go to the kernel.
#include "files/in_place_update.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <string>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/test_support.h"
#include "files/form_file_batch.h"
#include "files/form_names.h"
#include "platform/code_page.h"
#include "testing/form_builder.h"

#ifndef _WIN32
namespace {

// The names (a part of them) whose unlink or lstat fails with EIO, and
// whether a folder's fsync fails; empty: none.
std::atomic<const char*> refused_unlink{""};
std::atomic<const char*> refused_lstat{""};
std::atomic<bool> refuse_folder_flush{false};
// How many lstat calls on the name pass before the failures, and how many
// fail then: the update asks again once before it takes a failure for an
// answer.
std::atomic<int> lstat_passes{0};
std::atomic<int> lstat_failures{0};

bool Holds(const char* path, const char* part) {
  return *part != '\0' && std::strstr(path, part) != nullptr;
}

}  // namespace

extern "C" int unlink(const char* path) noexcept {
  if (Holds(path, refused_unlink.load())) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_unlink, path));
}

extern "C" int lstat(const char* path, struct stat* info) noexcept {
  if (Holds(path, refused_lstat.load()) && lstat_passes-- <= 0 && lstat_failures > 0) {
    --lstat_failures;
    errno = EIO;
    return -1;
  }
  return ::fstatat(AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW);
}

extern "C" int fsync(int fd) noexcept {
  struct stat info;
  if (refuse_folder_flush && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// A byte of every write that holds this marker is flipped on its way to the
// disk, as a failing disk or a faulty driver would; empty: none.
std::atomic<const char*> flipped_marker{""};

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  const char* marker = flipped_marker.load();
  if (*marker != '\0' && fd > 2) {
    const auto* at = static_cast<const char*>(memmem(buffer, count, marker, std::strlen(marker)));
    if (at != nullptr) {
      std::string copy(static_cast<const char*>(buffer), count);
      copy[static_cast<std::size_t>(at - static_cast<const char*>(buffer))] ^= 1;
      return ::syscall(SYS_write, fd, copy.data(), count);
    }
  }
  return ::syscall(SYS_write, fd, buffer, count);
}

// syncfs would put every name on disk at once and spare the folders'
// flush that the cases refuse.
extern "C" int syncfs(int) noexcept {
  errno = ENOSYS;
  return -1;
}
#endif

namespace quillgate {
namespace {

using testing::BinaryForm;
using testing::Crlf;
using testing::Hex;
using testing::ShortString;
using testing::Snapshot;
using testing::TempFolder;
using State = InPlaceUpdate::State;

const std::string kForm = BinaryForm(ShortString("Left") + Hex("03 64 00"));
const std::string kFormText = Crlf("object Form1: TForm1\n  Left = 100\nend\n");
const std::string kDamaged = kForm.substr(0, kForm.size() - 4);

OpenedForm Open(const std::string& path) {
  return OpenFormFile(path, OpenRules{FileLock::kExclusive, kFileBlockSize, true}).Take(path);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The states in order, with what lies on disk at each.
TEST(InPlaceUpdate, StepsAndWhatLiesOnDisk) {
  TempFolder folder;
  folder.Make({{"F.DFM", kForm}});
  InPlaceUpdate update(folder.Path("F.DFM"), Open(folder.Path("F.DFM")));
  EXPECT_EQ(State::kLocked, update.GetState());

  update.Stage();
  ASSERT_EQ(State::kStaged, update.GetState());
  Snapshot staged = folder.Files();
  ASSERT_EQ(2u, staged.size());
  EXPECT_EQ(kForm, staged["F.DFM"]);
  const std::string hidden = std::next(staged.begin())->first == "F.DFM"
                                 ? staged.begin()->first
                                 : std::next(staged.begin())->first;
  EXPECT_EQ("F.DFM", FormNameOfTemporary(hidden)) << "the hidden text carries the form's name";
  EXPECT_EQ(kFormText, staged[hidden]);

  update.Move();
  ASSERT_EQ(State::kMoved, update.GetState());
  EXPECT_EQ((Snapshot{{"F.DFM", kFormText}, {"F.bindfm", kForm}}), folder.Files());

  std::optional<FileStream> form = update.Commit(false, "");
  EXPECT_EQ(State::kCommitted, update.GetState());
  EXPECT_TRUE(form.has_value()) << "handed over for closing";
  form.reset();  // Windows shows a deleted file's name until its last close
  EXPECT_EQ(BackupFate::kDeleted, update.Report().backup);
  EXPECT_EQ(FileOutcome::kConverted, update.Report().outcome);
  EXPECT_EQ((Snapshot{{"F.DFM", kFormText}}), folder.Files());
}

#ifndef _WIN32
// A text that the disk gives back otherwise than it was written never takes
// the form's place, whichever reader made it.
TEST(InPlaceUpdate, AResultThatComesBackOtherwiseLeavesTheForm) {
  const std::string form = BinaryForm(ShortString("Caption") + Hex("06 06") + "FLIPME");
  const std::string text = "object Form1: TForm1\n  Caption = #70#76#73#80#77#69\nend\n";
  struct Case {
    std::string bytes;
    ConversionRequest request;
    const char* failure;
  };
  ConversionRequest rewrite;
  rewrite.text_forms = true;
  const Case cases[] = {
      {form, {}, "its text, read back from disk, is not what was written; it is left as it is"},
      {text, rewrite, "its text, read back from disk, is not what was written; it is left as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    TempFolder folder;
    folder.Make({{"a.dfm", c.bytes}});
    InPlaceUpdate update(folder.Path("a.dfm"), Open(folder.Path("a.dfm")), c.request);
    flipped_marker = "FLIPME";
    update.Stage();
    flipped_marker = "";
    EXPECT_EQ(State::kFailed, update.GetState());
    EXPECT_EQ(FileOutcome::kFailed, update.Report().outcome);
    EXPECT_EQ(c.failure, update.Report().failure);
    EXPECT_EQ((Snapshot{{"a.dfm", c.bytes}}), folder.Files());
  }
}
#endif

// Given up before the moves, an update leaves the form and nothing else.
TEST(InPlaceUpdate, UndoneBeforeTheMovesLeavesTheForm) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  {
    InPlaceUpdate update(folder.Path("a.dfm"), Open(folder.Path("a.dfm")));
    update.Stage();
    ASSERT_EQ(State::kStaged, update.GetState());
  }
  EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
}

// A form written to after it was staged is left as it is, without its text.
TEST(InPlaceUpdate, FormChangedAfterStagingIsLeftAlone) {
  SKIP_ON_WINDOWS("no other program can write a form that a conversion holds there");
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  InPlaceUpdate update(folder.Path("a.dfm"), Open(folder.Path("a.dfm")));
  update.Stage();
  folder.Make({{"a.dfm", kForm + "more"}});
  update.Move();
  EXPECT_EQ(State::kFailed, update.GetState());
  EXPECT_TRUE(Contains(update.Report().failure, "changed by another program"));
  EXPECT_EQ((Snapshot{{"a.dfm", kForm + "more"}}), folder.Files());
}

#ifndef _WIN32
// Each refusal of the system ends in a report that names it, and the files
// on disk are the form or its text, with the backup where the report says.
TEST(InPlaceUpdate, RefusedStepsAreNamed) {
  struct Case {
    const char* what;
    std::string form;
    const char* unlink;  // a part of the names whose unlink fails
    const char* lstat;   // a part of the names whose lstat fails twice
    int lstat_passes;    // after passing this often (the backup name is
                         // looked at once before the form moves)
    bool folder_flush_fails;
    FileOutcome outcome;
    BackupFate backup;
    std::string failure;  // a part of the report's failure
    Snapshot after;       // without the hidden texts
  };
  const Case cases[] = {
      {"the backup cannot be deleted", kForm, ".bindfm", "", 0, false, FileOutcome::kConverted,
       BackupFate::kNotDeleted, "a.bindfm could not be deleted: Input/output error",
       {{"a.dfm", kFormText}, {"a.bindfm", kForm}}},
      {"the backup cannot be looked at before its deletion", kForm, "", ".bindfm", 2, false,
       FileOutcome::kConverted, BackupFate::kNotDeleted,
       "could not be checked before its deletion, so it was not deleted: Input/output error",
       {{"a.dfm", kFormText}, {"a.bindfm", kForm}}},
      {"the folder cannot be flushed", kForm, "", "", 0, true, FileOutcome::kConverted,
       BackupFate::kKeptUnflushed, "could not be flushed: Input/output error",
       {{"a.dfm", kFormText}, {"a.bindfm", kForm}}},
      {"the hidden text cannot be looked at", kForm, "", ".quillgate-", 0, false, FileOutcome::kFailed,
       BackupFate::kNone, "is still there: Input/output error", {{"a.dfm", kForm}}},
      {"a damaged form's text cannot be removed", kDamaged, ".quillgate-", "", 0, false,
       FileOutcome::kFailed, BackupFate::kNone, "could not be removed (Input/output error)",
       {{"a.dfm", kDamaged}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make({{"a.dfm", c.form}});
    std::vector<FileConversionReport> reports;
    refused_unlink = c.unlink;
    refused_lstat = c.lstat;
    lstat_passes = c.lstat_passes;
    lstat_failures = *c.lstat != '\0' ? 2 : 0;
    refuse_folder_flush = c.folder_flush_fails;
    {
      BatchOptions options;
      options.group_size = 1;
      FormFileBatch batch(options, [&](const FileConversionReport& r) { reports.push_back(r); });
      batch.Add(folder.Path("a.dfm"));
      batch.Commit();
    }
    refused_unlink = "";
    refused_lstat = "";
    refuse_folder_flush = false;
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(c.outcome, reports[0].outcome);
    EXPECT_EQ(c.backup, reports[0].backup);
    EXPECT_TRUE(Contains(reports[0].failure, c.failure)) << reports[0].failure;
    Snapshot after = folder.Files();
    std::erase_if(after, [](const auto& entry) { return IsTemporaryTextName(entry.first); });
    EXPECT_EQ(c.after, after);
  }
}
#endif

}  // namespace
}  // namespace quillgate

namespace quillgate {
namespace {

// What a text could not keep of its form's owner, group and permissions is
// named, each with what the text has instead.
TEST(PermissionsNotKept, Table) {
  PathAttributes form;
  form.owner = 1000;
  form.group = 100;
  form.mode = 0100664;
  struct Case {
    UserId owner;
    GroupId group;
    FileMode mode;
    const char* words;
  };
  const Case cases[] = {
      {1000, 100, 0100664, ""},
      {1000, 1000, 0100604,
       "the form's group 100 and permissions 0664 could not be kept: its text has group 1000 and "
       "permissions 0604"},
      {0, 0, 0100604,
       "the form's owner 1000, group 100 and permissions 0664 could not be kept: its text has "
       "owner 0, group 0 and permissions 0604"},
      {1000, 100, 0100644,
       "the form's permissions 0664 could not be kept: its text has permissions 0644"},
  };
  for (const Case& c : cases) {
    PathAttributes text = form;
    text.owner = c.owner;
    text.group = c.group;
    text.mode = c.mode;
    EXPECT_EQ(c.words, PermissionsNotKept(form, text));
  }
}

}  // namespace
}  // namespace quillgate
