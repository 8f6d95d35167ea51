// The file services that converting in place relies on, on real files.
#include "platform/file_services.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/test_support.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;

using testing::Snapshot;
using testing::TempFolder;

using Move = std::function<bool(const std::string&, const std::string&)>;

TEST(MoveFile, NeverReplacesAndFailsWithoutChange) {
  // Both ways of moving go through the same steps and must give the same results; the string
  // beside each one only labels failure messages.
  const std::pair<const char*, Move> moves[] = {{"renameat2", MoveFileNoReplace},
                                                {"link", MoveFileByLink}};
  for (const auto& [name, move] : moves) {
    TempFolder folder;
    folder.Make({{"a.dfm", "binary"}});
    EXPECT_TRUE(move(folder.Path("a.dfm"), folder.Path("a.bindfm"))) << name;
    // The whole folder is compared, so a move that made the new name but left the old one behind
    // would fail here.
    EXPECT_EQ((Snapshot{{"a.bindfm", "binary"}}), folder.Files());

    // A file, a folder and even a dangling link of the target name stay.
    folder.Make({{"b.dfm", "binary"}, {"b.bindfm", "old"}, {"c.dfm", "binary"},
                 {"c.bindfm", "<folder>"}, {"d.dfm", "binary"}});
    // Windows makes symbolic links only with a privilege.
    std::error_code no_link;
    // The link's target does not exist, so a check that follows links would take d.bindfm for a
    // free name.
    fs::create_symlink("nowhere", folder.Path("d.bindfm"), no_link);
    // Without the link nothing holds the name d.bindfm and a move of d would rightly succeed, so d
    // leaves the folder here and is skipped in the loop below.
    if (no_link) fs::remove(folder.Path("d.dfm"));
    // Taken once all names are in place, a.bindfm from the first move included, and compared after
    // the last refused move: a refusal must keep the source as well as the target.
    const auto before = folder.Files();
    for (const char* stem : {"b", "c", "d"}) {
      if (no_link && std::string(stem) == "d") continue;
      EXPECT_FALSE(move(folder.Path(std::string(stem) + ".dfm"),
                        folder.Path(std::string(stem) + ".bindfm")))
          << name << " " << stem;
    }
    EXPECT_FALSE(move(folder.Path("missing.dfm"), folder.Path("missing.bindfm"))) << name;
    EXPECT_EQ(before, folder.Files()) << name;
  }
}

TEST(MoveFileOver, ReplacesOnlyTheFileItWasToldOf) {
  TempFolder folder;
  folder.Make({{"a.bindfm", "binary"}, {"a.dfm", "partial"}});
  // Device and inode identify the file itself, whatever its name, and are read while a.dfm still
  // holds "partial".
  const std::optional<PathAttributes> output = ReadPathAttributes(folder.Path("a.dfm"));
  ASSERT_TRUE(output);

  // Another file has taken the name since: nothing changes.
  folder.Make({{"other", "someone's"}});
  // The first file is renamed, not deleted, so its inode stays in use and the file that takes its
  // name cannot have the same one.
  fs::rename(folder.Path("a.dfm"), folder.Path("partial"));
  fs::rename(folder.Path("other"), folder.Path("a.dfm"));
  EXPECT_FALSE(
      MoveFileOver(folder.Path("a.bindfm"), folder.Path("a.dfm"), output->device, output->inode));
  EXPECT_EQ((Snapshot{{"a.bindfm", "binary"}, {"a.dfm", "someone's"}, {"partial", "partial"}}),
            folder.Files());

  // The names are swapped back in this order because a rename onto an existing a.dfm would replace
  // it. Renaming keeps the inode, so the identity read at the start matches again.
  fs::rename(folder.Path("a.dfm"), folder.Path("other"));
  fs::rename(folder.Path("partial"), folder.Path("a.dfm"));
  EXPECT_TRUE(
      MoveFileOver(folder.Path("a.bindfm"), folder.Path("a.dfm"), output->device, output->inode));
  EXPECT_EQ((Snapshot{{"a.dfm", "binary"}, {"other", "someone's"}}), folder.Files());
}

TEST(ReadPathAttributes, TellsFoldersFilesAndLinks) {
  SKIP_ON_WINDOWS("symbolic links need a privilege there");
  TempFolder folder;
  folder.Make({{"f", "x"}, {"d", "<folder>"}});
  fs::create_directory_symlink("d", folder.Path("link-to-d"));
  fs::create_symlink("f", folder.Path("link-to-f"));
  fs::create_symlink("nowhere", folder.Path("dangling"));

  auto file = ReadPathAttributes(folder.Path("f"));
  auto dir = ReadPathAttributes(folder.Path("d"));
  auto dir_link = ReadPathAttributes(folder.Path("link-to-d"));
  auto file_link = ReadPathAttributes(folder.Path("link-to-f"));
  ASSERT_TRUE(file && dir && dir_link && file_link);
  EXPECT_TRUE(file->is_regular_file && !file->is_folder && !file->is_link);
  EXPECT_TRUE(dir->is_folder && !dir->is_link);
  EXPECT_TRUE(dir_link->is_folder && dir_link->is_link);
  // Attributes are those of what the link leads to; only is_link tells the two paths apart. A
  // dangling link therefore has none, like a missing name.
  EXPECT_EQ(dir->inode, dir_link->inode);
  EXPECT_TRUE(file_link->is_regular_file && file_link->is_link);
  EXPECT_FALSE(ReadPathAttributes(folder.Path("dangling")));
  EXPECT_FALSE(ReadPathAttributes(folder.Path("missing")));
}

TEST(ListFolder, ListsEveryEntryWithWhatItIs) {
  SKIP_ON_WINDOWS("symbolic links need a privilege there");
  TempFolder folder;
  folder.Make({{".hidden", "x"}, {"f", "x"}, {"d", "<folder>"}});
  fs::create_directory_symlink("d", folder.Path("link"));
  std::map<std::string, EntryKind> kinds;
  // Keying by name makes the comparison independent of the order of listing. Unlike
  // ReadPathAttributes, the listing does not follow the link, so its kind stays unknown.
  for (const FolderEntry& entry : ListFolder(folder.Path(""))) kinds[entry.name] = entry.kind;
  EXPECT_EQ((std::map<std::string, EntryKind>{{".hidden", EntryKind::kFile},
                                              {"d", EntryKind::kFolder},
                                              {"f", EntryKind::kFile},
                                              {"link", EntryKind::kUnknown}}),
            kinds);
  // A path that cannot be listed gives the same result as an empty folder, with no exception.
  EXPECT_TRUE(ListFolder(folder.Path("missing")).empty());
  EXPECT_TRUE(ListFolder(folder.Path("f")).empty());
}

TEST(DeleteFile, DeletesAndIgnoresFailure) {
  TempFolder folder;
  folder.Make({{"a.bindfm", "x"}});
  DeleteFile(folder.Path("a.bindfm"));
  DeleteFile(folder.Path("a.bindfm"));  // gone already: nothing to report
  EXPECT_TRUE(folder.Files().empty());
}

}  // namespace
}  // namespace quillgate
