// The folder picker's rules with no dialog: where it opens, when OK asks,
// the folder created on confirmation, and the drive list.
#include "app/folder_picker_rules.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace quillgate {
namespace {

using testing::Snapshot;
using testing::TempFolder;

// These tests call the picker's rules as plain functions on strings, using a temporary folder
// where the answer depends on what is on disk. AsksBeforeCreating only gives an answer, while
// ConfirmPickedFolder and ForceDirectories create folders, so their tests compare what the disk
// holds afterwards. DriveRoots builds a list of roots, and HoldingRoot gives an index into such a
// list, or -1.
TEST(OpensAtGivenFolder, OnlyAnAbsolutePathNamesAPlaceOfItsOwn) {
  TempFolder folder;
  EXPECT_TRUE(OpensAtGivenFolder(folder.path()));
  EXPECT_TRUE(OpensAtGivenFolder(folder.Path("gone")));  // the picker finds out
  EXPECT_FALSE(OpensAtGivenFolder("made/here"));
  EXPECT_FALSE(OpensAtGivenFolder("two"));
  EXPECT_FALSE(OpensAtGivenFolder(""));
}

TEST(AsksBeforeCreating, UnlessTheTextNamesAnExistingFolder) {
  TempFolder folder;
  folder.Make({{"sub", "<folder>"}, {"file", "x"}});
  struct Case {
    std::string text;
    bool asks;
  };
  const Case cases[] = {
      {folder.path(), false},
      {folder.Path("sub"), false},
      {folder.Path("sub/"), false},
      {folder.Path("missing"), true},
      {folder.Path("missing/deeper"), true},
      {folder.Path("file"), true},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.asks, AsksBeforeCreating(c.text)) << c.text;
}

TEST(AsksBeforeCreating, ARelativeTextIsTheWorkingFolders) {
  TempFolder folder;
  folder.Make({{"sub", "<folder>"}});
  const auto saved = std::filesystem::current_path();
  // The working folder belongs to the whole process, so both answers are stored and the old folder
  // is put back before anything is compared.
  std::filesystem::current_path(folder.path());
  const bool existing_asks = AsksBeforeCreating("sub");
  const bool missing_asks = AsksBeforeCreating("none");
  std::filesystem::current_path(saved);
  EXPECT_FALSE(existing_asks);
  EXPECT_TRUE(missing_asks);
}

TEST(ConfirmPickedFolder, TakesTheTextUnchangedAndCreatesTheFolder) {
  TempFolder folder;
  std::string picked = "old";
  // Neither level exists yet, so the missing parent has to be created on the way to the last
  // folder.
  ConfirmPickedFolder(picked, folder.Path("new/deeper"));
  EXPECT_EQ(folder.Path("new/deeper"), picked);
  EXPECT_EQ((Snapshot{{"new", "<folder>"}, {"new/deeper", "<folder>"}}), folder.Files());
  // An existing folder is taken as it is.
  ConfirmPickedFolder(picked, folder.Path("new/"));
  EXPECT_EQ(folder.Path("new/"), picked);
}

TEST(ConfirmPickedFolder, AnEmptyTextRaisesAfterEmptyingTheFolder) {
  // The text starts non-empty so that the last check can tell an emptied string from one that was
  // never touched.
  std::string picked = "/somewhere";
  EXPECT_THROW_MSG(ConfirmPickedFolder(picked, ""), std::runtime_error,
                   "Unable to create directory");
  EXPECT_EQ("", picked);
}

TEST(ForceDirectories, StopsSilentlyAtTheFirstFailure) {
  TempFolder folder;
  folder.Make({{"plain", "x"}});
  // A file stands where a parent folder is needed, so nothing can be created below it. The call
  // must return without an exception and leave the file alone.
  ForceDirectories(folder.Path("plain/below/more"));
  EXPECT_EQ((Snapshot{{"plain", "x"}}), folder.Files());
  ForceDirectories(folder.Path("trailing/"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("trailing")));
  ForceDirectories("/");
  EXPECT_THROW_MSG(ForceDirectories(""), std::runtime_error, "Unable to create directory");
}

TEST(DriveRoots, TheRootAlwaysThenEachMountPointOnceSorted) {
  using Roots = std::vector<std::string>;
  EXPECT_EQ(Roots{"/"}, DriveRoots({}));
  // The repeated mount point is kept once and the empty text is dropped.
  EXPECT_EQ((Roots{"/", "/boot", "/mnt/b"}), DriveRoots({"/mnt/b", "/boot", "/mnt/b", ""}));
  EXPECT_EQ((Roots{"/", "/home"}), DriveRoots({"/", "/home"}));
}

TEST(HoldingRoot, TheLongestRootAboveTheFolder) {
  const std::vector<std::string> roots = {"/", "/mnt/b", "/mnt/b/c"};
  struct Case {
    const char* folder;
    int holder;
  };
  // A root holds a folder only at a path boundary. "/mnt/bx" begins with the letters of "/mnt/b"
  // yet belongs to "/", and "/mnt/b/cd" belongs to "/mnt/b", not to "/mnt/b/c".
  const Case cases[] = {
      {"/", 0},         {"/home/x", 0},     {"/mnt/b", 1},      {"/mnt/b/x", 1},
      {"/mnt/bx", 0},   {"/mnt/b/c/d", 2},  {"/mnt/b/cd", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.holder, HoldingRoot(roots, c.folder)) << c.folder;
  EXPECT_EQ(-1, HoldingRoot({"/mnt/b"}, "/home"));
  EXPECT_EQ(-1, HoldingRoot({}, "/home"));
}

}  // namespace
}  // namespace quillgate
