// The scan into the file tree, on real folder trees made in a temporary
// folder.
#include "app/file_tree.h"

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
  // Windows joins with "\"; the expectations are written with "/".
  if (kPathSeparator != '/') std::replace(text.begin(), text.end(), kPathSeparator, '/');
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
  for (const FolderEntry& entry : ListFolder(path)) names.push_back(entry.name);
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
#ifndef _WIN32  // names are UTF-16 on Windows, never in 932
      // A name in 932 itself: a whole double-byte character before the dot.
      {"\x83\x65.dfm", "~{\x83\x65.dfm}"},
      // A lone lead byte makes the "." its second half: no extension.
      {"a\x81.dfm", ""},
#endif
  };
  for (const Case& c : cases) {
    TempFolder folder;
    MakeEntry(folder, c.entry);
    EXPECT_EQ(c.tree, Scan(folder, folder.path())) << c.entry;
  }
  SetCodePage(1252);
}

TEST(AddPath, DoesNotFollowLinksToFolders) {
  SKIP_ON_WINDOWS("symbolic links need a privilege there");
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
  SKIP_ON_WINDOWS("symbolic links need a privilege there");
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

// Each node keeps the path the scan found it as, which a run converts
// whatever its label shows.
TEST(AddPath, NodesRecordThePathsTheyWereFoundAs) {
  TempFolder folder;
  MakeEntry(folder, "sub/deeper/d.dfm");
  MakeEntry(folder, "a.dfm");
  FileTree tree;
  AddPath(tree, nullptr, folder.path());
  std::vector<std::string> found;
  auto walk = [&](auto& self, const FileTreeNode& node) -> void {
    std::string path = node.found_path;
    // Windows joins with "\\"; the test folder's paths are written with "/".
    if (kPathSeparator != '/') std::replace(path.begin(), path.end(), kPathSeparator, '/');
    found.push_back(path);
    if (node.IsFolder()) {
      EXPECT_EQ(node.Text, node.found_path);
    }
    for (const auto& child : node.children) self(self, *child);
  };
  walk(walk, *tree.roots[0]);
  std::sort(found.begin(), found.end());
  EXPECT_EQ((std::vector<std::string>{folder.path(), folder.Path("a.dfm"), folder.Path("sub"),
                                      folder.Path("sub/deeper"), folder.Path("sub/deeper/d.dfm")}),
            found);
}

// A form file given as the path itself becomes a top-level leaf: its label
// is the bare name, its path the whole one.
TEST(AddPath, AFormFileGivenItselfIsATopLevelLeaf) {
  TempFolder folder;
  MakeEntry(folder, "a.dfm");
  FileTree tree;
  AddPath(tree, nullptr, folder.Path("a.dfm"));
  ASSERT_EQ(1u, tree.roots.size());
  EXPECT_EQ("a.dfm", tree.roots[0]->Text);
  EXPECT_EQ(folder.Path("a.dfm"), tree.roots[0]->found_path);
  EXPECT_EQ(FileIcon, tree.roots[0]->Icon);
  EXPECT_EQ(nullptr, tree.roots[0]->parent);
}

}  // namespace
}  // namespace quillgate
