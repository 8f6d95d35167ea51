// The file services that converting in place relies on, on real files.
#include "platform/file_services.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "core/test_support.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillgate-services-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() { fs::remove_all(path_); }

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // Every entry with its bytes, "<folder>" or "-> target" for a link.
  std::map<std::string, std::string> Entries() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(path_)) {
      std::string name = entry.path().filename().string();
      if (entry.is_symlink()) {
        entries[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "<folder>";
      } else {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        entries[name] = bytes.str();
      }
    }
    return entries;
  }

 private:
  std::string path_;
};

using Move = std::function<bool(const std::string&, const std::string&)>;

TEST(MoveFile, NeverReplacesAndFailsWithoutChange) {
  const std::pair<const char*, Move> moves[] = {{"renameat2", MoveFileNoReplace},
                                                {"link", MoveFileByLink}};
  for (const auto& [name, move] : moves) {
    TempFolder folder;
    folder.Write("a.dfm", "binary");
    EXPECT_TRUE(move(folder.Path("a.dfm"), folder.Path("a.bindfm"))) << name;
    EXPECT_EQ((std::map<std::string, std::string>{{"a.bindfm", "binary"}}), folder.Entries());

    // A file, a folder and even a dangling link of the target name stay.
    folder.Write("b.dfm", "binary");
    folder.Write("b.bindfm", "old");
    fs::create_directory(folder.Path("c.bindfm"));
    folder.Write("c.dfm", "binary");
    fs::create_symlink("nowhere", folder.Path("d.bindfm"));
    folder.Write("d.dfm", "binary");
    const auto before = folder.Entries();
    for (const char* stem : {"b", "c", "d"}) {
      EXPECT_FALSE(move(folder.Path(std::string(stem) + ".dfm"),
                        folder.Path(std::string(stem) + ".bindfm")))
          << name << " " << stem;
    }
    EXPECT_FALSE(move(folder.Path("missing.dfm"), folder.Path("missing.bindfm"))) << name;
    EXPECT_EQ(before, folder.Entries()) << name;
  }
}

TEST(MoveFileOver, ReplacesOnlyTheFileItWasToldOf) {
  TempFolder folder;
  folder.Write("a.bindfm", "binary");
  folder.Write("a.dfm", "partial");
  struct stat output;
  ASSERT_EQ(0, stat(folder.Path("a.dfm").c_str(), &output));

  // Another file has taken the name since: nothing changes.
  folder.Write("other", "someone's");
  fs::rename(folder.Path("a.dfm"), folder.Path("partial"));
  fs::rename(folder.Path("other"), folder.Path("a.dfm"));
  EXPECT_FALSE(MoveFileOver(folder.Path("a.bindfm"), folder.Path("a.dfm"), output.st_dev,
                            output.st_ino));
  EXPECT_EQ((std::map<std::string, std::string>{
                {"a.bindfm", "binary"}, {"a.dfm", "someone's"}, {"partial", "partial"}}),
            folder.Entries());

  fs::rename(folder.Path("a.dfm"), folder.Path("other"));
  fs::rename(folder.Path("partial"), folder.Path("a.dfm"));
  EXPECT_TRUE(MoveFileOver(folder.Path("a.bindfm"), folder.Path("a.dfm"), output.st_dev,
                           output.st_ino));
  EXPECT_EQ((std::map<std::string, std::string>{{"a.dfm", "binary"}, {"other", "someone's"}}),
            folder.Entries());
}

TEST(ReadPathAttributes, TellsFoldersFilesAndLinks) {
  TempFolder folder;
  folder.Write("f", "x");
  fs::create_directory(folder.Path("d"));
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
  EXPECT_EQ(dir->inode, dir_link->inode);
  EXPECT_TRUE(file_link->is_regular_file && file_link->is_link);
  EXPECT_FALSE(ReadPathAttributes(folder.Path("dangling")));
  EXPECT_FALSE(ReadPathAttributes(folder.Path("missing")));
}

TEST(ListFolder, ListsEveryEntryWithWhatItIs) {
  TempFolder folder;
  folder.Write(".hidden", "x");
  folder.Write("f", "x");
  fs::create_directory(folder.Path("d"));
  fs::create_directory_symlink("d", folder.Path("link"));
  std::map<std::string, EntryKind> kinds;
  for (const FolderEntry& entry : ListFolder(folder.Path(""))) kinds[entry.name] = entry.kind;
  EXPECT_EQ((std::map<std::string, EntryKind>{{".hidden", EntryKind::kFile},
                                              {"d", EntryKind::kFolder},
                                              {"f", EntryKind::kFile},
                                              {"link", EntryKind::kUnknown}}),
            kinds);
  EXPECT_TRUE(ListFolder(folder.Path("missing")).empty());
  EXPECT_TRUE(ListFolder(folder.Path("f")).empty());
}

TEST(DeleteFile, DeletesAndIgnoresFailure) {
  TempFolder folder;
  folder.Write("a.bindfm", "x");
  DeleteFile(folder.Path("a.bindfm"));
  DeleteFile(folder.Path("a.bindfm"));  // gone already: nothing to report
  EXPECT_TRUE(folder.Entries().empty());
}

}  // namespace
}  // namespace quillgate
