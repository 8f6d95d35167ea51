// The folder scan on real folder trees made in a temporary folder.
#include "files/folder_scan.h"

#include <dirent.h>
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

// A tree as text: folder nodes "Text{children}", file nodes their Text,
// the folder path of the temporary folder shown as "~".
std::string Render(const FileTreeNode& node, const std::string& root) {
  std::string text = node.Text;
  if (text.rfind(root, 0) == 0) text = "~" + text.substr(root.size());
  if (!node.IsFolder()) return text;
  text += "{";
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) text += ",";
    text += Render(*node.children[i], root);
  }
  return text + "}";
}

std::string Scan(const TempFolder& folder, const std::string& start) {
  FileTree tree;
  AddPath(tree, nullptr, start);
  std::string text;
  for (const auto& root : tree.roots) text += Render(*root, folder.path());
  return text;
}

// The entries of a folder in the order the file system lists them.
std::vector<std::string> ListingOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

TEST(AddPath, KeepsTheListingOrderWithFilesAndFoldersInterleaved) {
  TempFolder folder;
  for (const char* name : {"a.dfm", "sub/s.dfm", "z.dfm", "m.dfm", "b.txt", "k/k.dfm", "c.dfm"}) {
    MakeEntry(folder, name);
  }
  std::string expected = "~{";
  bool first = true;
  for (const std::string& name : ListingOrder(folder.path())) {
    if (name == "b.txt") continue;
    if (!first) expected += ",";
    first = false;
    if (name == "sub" || name == "k") {
      expected += "~/" + name + "{" + name.substr(0, 1) + ".dfm}";
    } else {
      expected += name;
    }
  }
  expected += "}";
  EXPECT_EQ(expected, Scan(folder, folder.path()));
}

TEST(AddPath, WhatIsListed) {
  struct Case {
    std::vector<const char*> entries;
    std::string tree;
  };
  const Case cases[] = {
      {{"Form1.dfm"}, "~{Form1.dfm}"},
      // The extension is exactly ".dfm", byte for byte.
      {{"FORM2.DFM", "a.Dfm", "a.dfm.bak", "a.bindfm", "a.txt", "dfm", "adfm"}, ""},
      {{".dfm"}, "~{.dfm}"},
      // A folder named like a form file is a folder.
      {{"x.dfm/y.dfm"}, "~{~/x.dfm{y.dfm}}"},
      {{"x.dfm/"}, ""},
      // Hidden entries are scanned like any other.
      {{".hidden/h.dfm"}, "~{~/.hidden{h.dfm}}"},
      {{".h.dfm"}, "~{.h.dfm}"},
      // Folders without a form file below them vanish, and so may the top.
      {{"empty/", "text/a.txt", "deep/er/est/"}, ""},
      {{"deep/er/est/", "deep/er/f.dfm"}, "~{~/deep{~/deep/er{f.dfm}}}"},
      {{"a/b/c/d/e.dfm"}, "~{~/a{~/a/b{~/a/b/c{~/a/b/c/d{e.dfm}}}}}"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    for (const char* entry : c.entries) MakeEntry(folder, entry);
    EXPECT_EQ(c.tree, Scan(folder, folder.path())) << c.entries.front();
  }
}

TEST(AddPath, DoubleByteNames) {
  SetCodePage(932);
  struct Case {
    const char* entry;
    std::string tree;
  };
  const Case cases[] = {
      // UTF-8 names: "\xE5\xAE\x9A" ends in a 932 lead byte, but the name is
      // not in 932, so its "." is a dot.
      {"\xE8\xA8\xAD\xE5\xAE\x9A.dfm", "~{\xE8\xA8\xAD\xE5\xAE\x9A.dfm}"},
      {"\xE3\x81\x82.dfm", "~{\xE3\x81\x82.dfm}"},
      // A name in 932 itself: a whole double-byte character before the dot.
      {"\x83\x65.dfm", "~{\x83\x65.dfm}"},
      // A lone lead byte makes the "." its second half: no extension.
      {"a\x81.dfm", ""},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    MakeEntry(folder, c.entry);
    EXPECT_EQ(c.tree, Scan(folder, folder.path())) << c.entry;
  }
  SetCodePage(1252);
}

TEST(AddPath, DoesNotFollowLinksToFolders) {
  TempFolder folder;
  MakeEntry(folder, "sub/a.dfm");
  MakeEntry(folder, "other/o.dfm");
  fs::create_directory_symlink("..", folder.Path("sub/loop"));         // back up: a cycle
  fs::create_directory_symlink("../other", folder.Path("sub/across"));  // would list o.dfm twice
  fs::create_symlink("a.dfm", folder.Path("sub/link.dfm"));            // to a file: a file
  fs::create_symlink("gone.dfm", folder.Path("sub/dangling.dfm"));
  std::string tree = Scan(folder, folder.Path("sub"));
  EXPECT_TRUE(tree == "~/sub{a.dfm,link.dfm}" || tree == "~/sub{link.dfm,a.dfm}") << tree;
}

TEST(AddPath, FollowsALinkItIsStartedAt) {
  TempFolder folder;
  MakeEntry(folder, "real/a.dfm");
  fs::create_directory_symlink("real", folder.Path("start"));
  EXPECT_EQ("~/start{a.dfm}", Scan(folder, folder.Path("start")));
}

TEST(AddPath, MissingPathAddsNothing) {
  TempFolder folder;
  EXPECT_EQ("", Scan(folder, folder.Path("missing")));
}

TEST(AddPath, AddsUnderTheGivenParent) {
  TempFolder folder;
  MakeEntry(folder, "a/x.dfm");
  MakeEntry(folder, "b/y.dfm");
  FileTree tree;
  AddPath(tree, nullptr, folder.Path("a"));
  ASSERT_EQ(1u, tree.roots.size());
  AddPath(tree, tree.roots[0].get(), folder.Path("b"));
  EXPECT_EQ("~/a{x.dfm,~/b{y.dfm}}", Render(*tree.roots[0], folder.path()));
  EXPECT_EQ(tree.roots[0].get(), tree.roots[0]->children[1]->parent);
}

TEST(AddPath, NodesStartTickedWithTheirIcons) {
  TempFolder folder;
  MakeEntry(folder, "sub/s.dfm");
  FileTree tree;
  AddPath(tree, nullptr, folder.path());
  ExpandAll(tree);
  const FileTreeNode& top = *tree.roots[0];
  const FileTreeNode& sub = *top.children[0];
  const FileTreeNode& file = *sub.children[0];
  for (const FileTreeNode* node : {&top, &sub, &file}) {
    EXPECT_EQ(Checked, node->State);
    EXPECT_EQ(node->Icon, node->SelectedIcon);
  }
  EXPECT_EQ(OpenFolderIcon, top.Icon);
  EXPECT_EQ(OpenFolderIcon, sub.Icon);
  EXPECT_EQ(FileIcon, file.Icon);
  EXPECT_TRUE(top.Expanded && sub.Expanded);
  EXPECT_EQ(nullptr, top.parent);
  EXPECT_EQ(&sub, file.parent);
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

TEST(FormFilePaths, GivesFullPathsDepthFirst) {
  TempFolder folder;
  MakeEntry(folder, "sub/s.dfm");
  MakeEntry(folder, "sub/deeper/d.dfm");
  FileTree tree;
  AddPath(tree, nullptr, folder.Path("sub"));
  std::vector<std::string> paths = FormFilePaths(*tree.roots[0]);
  std::vector<std::string> expected;
  for (const std::string& name : ListingOrder(folder.Path("sub"))) {
    expected.push_back(name == "deeper" ? folder.Path("sub/deeper/d.dfm") : folder.Path("sub/s.dfm"));
  }
  EXPECT_EQ(expected, paths);
  for (const auto& child : tree.roots[0]->children) {
    if (!child->IsFolder()) {
      EXPECT_EQ(std::vector<std::string>{folder.Path("sub/s.dfm")}, FormFilePaths(*child));
    }
  }
}

// Sorted, so that the listing order does not matter.
std::vector<std::string> Sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(SearchFormFiles, FindsFormsBackupsAndInterruptedTexts) {
  TempFolder folder;
  MakeEntry(folder, "a.dfm");
  MakeEntry(folder, "a.bindfm");
  MakeEntry(folder, ".b.dfm.quillgate-AbC123");
  MakeEntry(folder, "sub/c.dfm");
  MakeEntry(folder, "sub/notes.txt");
  ASSERT_EQ(0, symlink("nowhere", folder.Path("gone.dfm").c_str()));
  ASSERT_EQ(0, symlink("nowhere", folder.Path("gone.txt").c_str()));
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

}  // namespace
}  // namespace quillgate
