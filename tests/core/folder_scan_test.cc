// The search for form files on real folder trees made in a temporary folder.
#include "files/folder_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/code_page.h"
#include "platform/file_services.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;

using testing::TempFolder;

// "sub/a.dfm" makes the file and its folders; "sub/" a folder alone.
void MakeEntry(const TempFolder& folder, const std::string& name) {
  if (name.back() == '/') {
    folder.Make({{name.substr(0, name.size() - 1), "<folder>"}});
  } else {
    folder.Make({{name, "x"}});
  }
}

TEST(ExtensionOf, Table) {
  struct Case {
    int code_page;
    std::string name;
    std::string extension;
  };
  const Case cases[] = {
      {1252, "Form1.dfm", ".dfm"},
      {1252, "a.b.DFM", ".DFM"},
      {1252, "Main", ""},
      {1252, "Main.", "."},
      {1252, ".dfm", ".dfm"},
      {1252, "", ""},
      {1252, std::string("a.dfm\0b", 7), std::string(".dfm\0b", 6)},
      {932, "a\x81.dfm", ""},                  // "." as a trail byte is no dot
      {932, "x.a\x81.dfm", ".a\x81.dfm"},
      {932, "\x81\x81.dfm", ".dfm"},          // two lead bytes: a whole character
      {932, "\xE8\xA8\xAD\xE5\xAE\x9A.dfm", ".dfm"},  // UTF-8: no lead bytes
  };
  for (const Case& c : cases) {
    SetCodePage(c.code_page);
    EXPECT_EQ(c.extension, ExtensionOf(c.name)) << c.code_page << " " << c.name;
  }
  SetCodePage(1252);
}

// Sorted, so that the listing order does not matter.
std::vector<std::string> Sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(SearchFormFiles, FindsFormsBackupsAndInterruptedTexts) {
  SKIP_ON_WINDOWS("symbolic links need a privilege there");
  TempFolder folder;
  MakeEntry(folder, "a.dfm");
  MakeEntry(folder, "a.bindfm");
  MakeEntry(folder, ".b.dfm.quillgate-AbC123");
  MakeEntry(folder, "sub/c.dfm");
  MakeEntry(folder, "sub/notes.txt");
  fs::create_symlink("nowhere", folder.Path("gone.dfm"));
  fs::create_symlink("nowhere", folder.Path("gone.txt"));
  FormFileSearch found;
  SearchFormFiles(folder.path(), found);
  EXPECT_EQ(Sorted({folder.Path("a.dfm"), folder.Path("sub/c.dfm")}), Sorted(found.forms));
  EXPECT_EQ(std::vector<std::string>{folder.Path("a.bindfm")}, found.backups);
  EXPECT_EQ(std::vector<std::string>{folder.Path(".b.dfm.quillgate-AbC123")}, found.temporaries);
  // The dangling link with a form's name is said; the other is none of ours.
  ASSERT_EQ(1u, found.problems.size());
  EXPECT_EQ(folder.Path("gone.dfm"), found.problems[0].path);
  EXPECT_EQ("No such file or directory", found.problems[0].reason);
}

TEST(IsFormFileExtension, Table) {
  struct Case {
    const char* extension;
    bool any_case;
    bool exact_case;
  };
  const Case cases[] = {
      {".dfm", true, true},     {".DFM", true, false},   {".Dfm", true, false},
      {".dFm", true, false},    {".dfmx", false, false}, {".df", false, false},
      {"", false, false},       {".bindfm", false, false}, {"xdfm", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.any_case, IsFormFileExtension(c.extension, false)) << c.extension;
    EXPECT_EQ(c.exact_case, IsFormFileExtension(c.extension, true)) << c.extension;
  }
}

// Each folder's entries in the byte order of their names, folders among the
// files; the window's AddPath keeps the listing order.
TEST(SearchFormFiles, TakesNamesInByteOrder) {
  SKIP_ON_WINDOWS("names that differ only in letter case are one file there");
  TempFolder folder;
  for (const char* name : {"b.dfm", "a/z.dfm", "B.DFM", "_.dfm", "a.dfm", "C.txt"}) {
    MakeEntry(folder, name);
  }
  FormFileSearch found;
  SearchFormFiles(folder.path(), found);
  EXPECT_EQ((std::vector<std::string>{folder.Path("B.DFM"), folder.Path("_.dfm"),
                                      folder.Path("a/z.dfm"), folder.Path("a.dfm"),
                                      folder.Path("b.dfm")}),
            found.forms);
  FormFileSearch exact;
  SearchFormFiles(folder.path(), exact, SearchRules{true});
  EXPECT_EQ((std::vector<std::string>{folder.Path("_.dfm"), folder.Path("a/z.dfm"),
                                      folder.Path("a.dfm"), folder.Path("b.dfm")}),
            exact.forms);
}

// Paths beyond the system's limit and folders without permission: POSIX's
// *at calls and permission bits build them.
#ifndef _WIN32
// Folders made one inside the other below `top` until the path is longer
// than the system allows; removed from the inside, as absolute paths are
// too long for them.
class DeepChain {
 public:
  explicit DeepChain(const std::string& top) : top_(top) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (std::size_t length = top.size(); fd >= 0 && length < 4200; length += kName.size() + 1) {
      if (mkdirat(fd, kName.c_str(), 0755) != 0) break;
      int inner = openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = inner;
      ++depth_;
    }
    if (fd >= 0) close(fd);
  }
  ~DeepChain() {
    std::string saved = CurrentWorkingFolder();
    if (chdir(top_.c_str()) != 0) return;
    for (int i = 0; i < depth_ - 1; ++i) (void)!chdir(kName.c_str());
    for (int i = depth_; i > 0; --i) {
      (void)!rmdir(kName.c_str());
      (void)!chdir("..");
    }
    (void)!chdir(saved.c_str());
  }

 private:
  inline static const std::string kName = std::string(200, 'd');
  std::string top_;
  int depth_ = 0;
};

TEST(SearchFormFiles, SaysWhichFoldersCannotBeListed) {
  TempFolder folder;
  MakeEntry(folder, "a.dfm");
  {
    DeepChain chain(folder.path());
    FormFileSearch found;
    SearchFormFiles(folder.path(), found);
    EXPECT_EQ(std::vector<std::string>{folder.Path("a.dfm")}, found.forms);
    ASSERT_EQ(1u, found.problems.size());
    EXPECT_EQ("File name too long", found.problems[0].reason);
  }
  // Root reads every folder; others are kept out of one without permission.
  if (geteuid() != 0) {
    MakeEntry(folder, "locked/x.dfm");
    chmod(folder.Path("locked").c_str(), 0);
    FormFileSearch found;
    SearchFormFiles(folder.Path("locked"), found);
    chmod(folder.Path("locked").c_str(), 0755);
    ASSERT_EQ(1u, found.problems.size());
    EXPECT_EQ("Permission denied", found.problems[0].reason);
  }
}
#endif

}  // namespace
}  // namespace quillgate
