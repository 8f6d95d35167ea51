// Flushes that fail: a disk that refuses a text, or a file system whose
// one flush reports an error. This program stands in for the system's
// syncfs and fdatasync (the core calls them by name, and a program's own
// definitions come before the C library's), failing them as each case
// asks; otherwise they go to the kernel.
#include "files/form_file_batch.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/file_services.h"
#include "testing/form_builder.h"

#ifndef _WIN32
namespace {

// What the stand-ins refuse: the whole file system's flush, or that flush
// when asked through a file whose name holds `refused_system_name`, and the
// files whose name holds `refused_name` (empty: none).
std::atomic<bool> refuse_file_system{false};
std::atomic<const char*> refused_system_name{""};
std::atomic<const char*> refused_name{""};

bool NameHolds(int fd, const char* part) {
  if (*part == '\0') return false;
  char link[64];
  char name[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t size = readlink(link, name, sizeof name - 1);
  if (size < 0) return false;
  name[size] = '\0';
  return std::strstr(name, part) != nullptr;
}

bool Refused(int fd) { return NameHolds(fd, refused_name.load()); }

}  // namespace

extern "C" int syncfs(int fd) noexcept {
  if (refuse_file_system || NameHolds(fd, refused_system_name.load())) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" int fdatasync(int fd) noexcept {
  if (Refused(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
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

const std::string kForm = BinaryForm(ShortString("Left") + Hex("03 64 00"));
const std::string kFormText = Crlf("object Form1: TForm1\n  Left = 100\nend\n");

// A text that cannot be flushed leaves its form as it was, with its reason;
// a file system whose one flush fails has its texts flushed one by one, so
// that only the texts that really failed hold their forms back.
TEST(FlushFailure, TextsThatCannotBeFlushedLeaveTheirFormsUnmoved) {
  SKIP_ON_WINDOWS("the system's calls cannot be stood in for there");
#ifndef _WIN32
  struct Case {
    const char* what;
    bool file_system_fails;
    const char* refused;  // part of the hidden text's name whose flush fails
    Snapshot after;
  };
  const Case cases[] = {
      {"the file system's flush fails, every file's succeeds", true, "",
       {{"a.dfm", kFormText}, {"b.dfm", kFormText}, {"sub", "<folder>"}, {"sub/c.dfm", kFormText}}},
      {"the file system's flush fails, and so does one file's", true, ".b.dfm.quillgate-",
       {{"a.dfm", kFormText}, {"b.dfm", kForm}, {"sub", "<folder>"}, {"sub/c.dfm", kFormText}}},
      {"the first text, which flushes the disk's cache, fails", false, ".a.dfm.quillgate-",
       {{"a.dfm", kForm}, {"b.dfm", kFormText}, {"sub", "<folder>"}, {"sub/c.dfm", kFormText}}},
  };
  // Committed behind, the group of a and b is put in place while c is
  // converted, and its names wait for the flush of c's text.
  for (const bool behind : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(behind ? "committed behind" : "committed in turn");
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}, {"b.dfm", kForm}, {"sub/c.dfm", kForm}});
    std::vector<FileConversionReport> reports;
    {
      BatchOptions options;
      options.commit_behind = behind;
      options.group_size = behind ? 2 : 512;
      FormFileBatch batch(options, [&](const FileConversionReport& r) { reports.push_back(r); });
      refuse_file_system = c.file_system_fails;
      refused_name = c.refused;
      for (const char* name : {"a.dfm", "b.dfm", "sub/c.dfm"}) batch.Add(folder.Path(name));
      batch.Commit();
      refuse_file_system = false;
      refused_name = "";
    }
    EXPECT_EQ(c.after, folder.Files()) << c.what;
    ASSERT_EQ(3u, reports.size()) << c.what;
    for (const FileConversionReport& report : reports) {
      const bool refused = *c.refused != '\0' && c.after.at(report.path.substr(folder.path().size() + 1)) == kForm;
      EXPECT_EQ(refused ? FileOutcome::kFailed : FileOutcome::kConverted, report.outcome)
          << c.what << ": " << report.path;
      EXPECT_EQ(refused ? "cannot flush its text to disk: Input/output error" : "", report.failure)
          << c.what << ": " << report.path;
    }
  }
#endif
}

// A file system's flush tells of a write error only through files opened
// before it that have not heard of it yet: here, only through the text of
// c. Committed behind, the group of c and d is flushed with the texts of
// a and b (to put their names on disk), but through a text of its own; a
// text of the earlier group may have heard of the error at its own flush.
TEST(FlushFailure, AGroupHearsOfItsOwnWriteErrors) {
  SKIP_ON_WINDOWS("the system's calls cannot be stood in for there");
#ifndef _WIN32
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}, {"b.dfm", kForm}, {"c.dfm", kForm}, {"d.dfm", kForm}});
  std::vector<FileConversionReport> reports;
  {
    BatchOptions options;
    options.commit_behind = true;
    options.group_size = 2;
    FormFileBatch batch(options, [&](const FileConversionReport& r) { reports.push_back(r); });
    refused_system_name = ".c.dfm.quillgate-";
    refused_name = ".c.dfm.quillgate-";
    for (const char* name : {"a.dfm", "b.dfm", "c.dfm", "d.dfm"}) batch.Add(folder.Path(name));
    batch.Commit();
    refused_system_name = "";
    refused_name = "";
  }
  EXPECT_EQ((Snapshot{{"a.dfm", kFormText}, {"b.dfm", kFormText}, {"c.dfm", kForm}, {"d.dfm", kFormText}}),
            folder.Files());
  ASSERT_EQ(4u, reports.size());
  EXPECT_EQ(FileOutcome::kFailed, reports[2].outcome);
  EXPECT_EQ("cannot flush its text to disk: Input/output error", reports[2].failure);
#endif
}

// Each file's own reason, whichever way the files were flushed, and
// whether its whole file system was flushed (then its names are on disk).
TEST(FlushFailure, SyncFileContentsGivesEachFilesReason) {
  TempFolder folder;
  folder.Make({{"a", "text a"}, {"sub/b", "text b"}});
  std::vector<int> fds;
  for (const char* name : {"a", "sub/b"}) {
    fds.push_back(open(folder.Path(name).c_str(), O_RDWR));
    ASSERT_LE(0, fds.back()) << name;
  }
#ifndef _WIN32
  fds.push_back(-1);  // a file that could not be opened
#endif
  std::vector<bool> whole;
  const std::vector<std::string> failures = SyncFileContents(fds, &whole);
  ASSERT_EQ(fds.size(), failures.size());
  ASSERT_EQ(fds.size(), whole.size());
  EXPECT_EQ("", failures[0]);
  EXPECT_EQ("", failures[1]);
  EXPECT_EQ(whole[0], whole[1]) << "one file system";
  if (fds.size() > 2) {
    EXPECT_EQ("Bad file descriptor", failures[2]);
    EXPECT_FALSE(whole[2]);
  }
#ifndef _WIN32
  refuse_file_system = true;
  SyncFileContents(fds, &whole);
  refuse_file_system = false;
  EXPECT_EQ(std::vector<bool>(fds.size(), false), whole) << "a failed flush of the file system";
#endif
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace
}  // namespace quillgate
