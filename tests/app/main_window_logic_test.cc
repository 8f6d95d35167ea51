// The main window's logic with no window: Open File with a picker that
// answers as the test says, the ticks by key and by click, the folders'
// collapse and icons, and the texts that Convert gives.
#include "app/main_window_logic.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/file_services.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

using testing::BinaryForm;
using testing::Hex;
using testing::ShortString;
using testing::TempFolder;

class RecordingListener : public TreeShapeListener {
 public:
  void TreeReplacing() override { events.push_back("replacing"); }
  void TreeReplaced() override { events.push_back("replaced"); }
  std::vector<std::string> events;
};

// A picker that answers with `answer` and remembers where it opened.
FolderPicker Answering(const std::string& answer, std::vector<std::string>& asked) {
  return [answer, &asked](std::string& folder) {
    asked.push_back(folder);
    folder = answer;
    return true;
  };
}

// Every node of the tree, depth first.
std::vector<FileTreeNode*> Nodes(FileTree& tree) {
  std::vector<FileTreeNode*> nodes;
  auto walk = [&nodes](auto& self, FileTreeNode& node) -> void {
    nodes.push_back(&node);
    for (auto& child : node.children) self(self, *child);
  };
  for (auto& root : tree.roots) walk(walk, *root);
  return nodes;
}

TEST(OpenFolder, StartsAtTheWorkingFolderThenAtTheLastPick) {
  TempFolder folder;
  folder.Make({{"one/sub/a.dfm", "x"}, {"two/b.dfm", "x"}});
  MainWindowLogic logic;
  RecordingListener listener;
  std::vector<std::string> asked;
  EXPECT_TRUE(logic.OpenFolder(Answering(folder.Path("one"), asked), listener));
  EXPECT_EQ(folder.Path("one"), logic.LastFolder);
  ASSERT_EQ(1u, logic.Tree().roots.size());
  EXPECT_EQ(folder.Path("one"), logic.Tree().roots[0]->Text);
  for (FileTreeNode* node : Nodes(logic.Tree())) {
    EXPECT_EQ(Checked, node->State) << node->Text;
    EXPECT_TRUE(node->Expanded) << node->Text;
  }

  // The second pick opens where the first ended and replaces the whole tree.
  EXPECT_TRUE(logic.OpenFolder(Answering(folder.Path("two"), asked), listener));
  EXPECT_EQ((std::vector<std::string>{CurrentWorkingFolder(), folder.Path("one")}), asked);
  ASSERT_EQ(1u, logic.Tree().roots.size());
  ASSERT_EQ(1u, logic.Tree().roots[0]->children.size());
  EXPECT_EQ("b.dfm", logic.Tree().roots[0]->children[0]->Text);
  EXPECT_EQ((std::vector<std::string>{"replacing", "replaced", "replacing", "replaced"}),
            listener.events);
}

TEST(OpenFolder, CancelChangesNothing) {
  TempFolder folder;
  folder.Make({{"a.dfm", "x"}, {"b.dfm", "x"}});
  MainWindowLogic logic;
  RecordingListener listener;
  std::vector<std::string> asked;
  ASSERT_TRUE(logic.OpenFolder(Answering(folder.path(), asked), listener));
  FileTreeNode* top = logic.Tree().roots[0].get();
  logic.ToggleTick(top->children[0].get());
  listener.events.clear();

  EXPECT_FALSE(logic.OpenFolder([](std::string&) { return false; }, listener));
  EXPECT_EQ(top, logic.Tree().roots[0].get());
  EXPECT_EQ(Unchecked, top->children[0]->State);
  EXPECT_EQ(PartlyChecked, top->State);
  EXPECT_EQ(folder.path(), logic.LastFolder);
  EXPECT_TRUE(listener.events.empty());
}

// The picker raises after clearing its argument (an empty name confirmed):
// the tree stays, and the next Open File starts at the working folder.
TEST(OpenFolder, APickerErrorLeavesTheTree) {
  TempFolder folder;
  folder.Make({{"a.dfm", "x"}});
  MainWindowLogic logic;
  RecordingListener listener;
  std::vector<std::string> asked;
  ASSERT_TRUE(logic.OpenFolder(Answering(folder.path(), asked), listener));
  listener.events.clear();
  auto failing = [](std::string& picked) -> bool {
    picked.clear();
    throw std::runtime_error("Unable to create directory");
  };
  EXPECT_THROW_MSG(logic.OpenFolder(failing, listener), std::runtime_error,
                   "Unable to create directory");
  EXPECT_EQ("", logic.LastFolder);
  ASSERT_EQ(1u, logic.Tree().roots.size());
  EXPECT_EQ(folder.path(), logic.Tree().roots[0]->Text);
  EXPECT_TRUE(listener.events.empty());
  asked.clear();
  logic.OpenFolder(Answering(folder.path(), asked), listener);
  EXPECT_EQ(std::vector<std::string>{CurrentWorkingFolder()}, asked);
}

TEST(OpenFolder, AFolderWithoutFormFilesEmptiesTheTree) {
  TempFolder folder;
  folder.Make({{"full/a.dfm", "x"}, {"bare/sub/a.txt", "x"}});
  MainWindowLogic logic;
  RecordingListener listener;
  std::vector<std::string> asked;
  ASSERT_TRUE(logic.OpenFolder(Answering(folder.Path("full"), asked), listener));
  ASSERT_FALSE(logic.Tree().Empty());
  EXPECT_TRUE(logic.OpenFolder(Answering(folder.Path("bare"), asked), listener));
  EXPECT_TRUE(logic.Tree().Empty());
}

// sub { a, b } with both ticked; keys go to `selected`.
TEST(KeyDown, TheSpaceBarTogglesTheSelectedNodeAndNoOtherKeyDoes) {
  FileTreeNode sub;
  sub.Icon = OpenFolderIcon;
  for (int i = 0; i < 2; ++i) {
    sub.children.push_back(std::make_unique<FileTreeNode>());
    sub.children.back()->parent = &sub;
  }
  FileTreeNode* a = sub.children[0].get();
  MainWindowLogic logic;
  struct Step {
    int key;
    FileTreeNode* selected;
    bool toggled;
    CheckState a_after;
    CheckState sub_after;
  };
  const Step steps[] = {
      {'A', a, false, Checked, Checked},
      {MainWindowLogic::kSpaceKey, nullptr, false, Checked, Checked},
      {MainWindowLogic::kSpaceKey, a, true, Unchecked, PartlyChecked},
      // Held down: every repeat toggles again.
      {MainWindowLogic::kSpaceKey, a, true, Checked, Checked},
      {MainWindowLogic::kSpaceKey, &sub, true, Unchecked, Unchecked},
      {13, &sub, false, Unchecked, Unchecked},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.toggled, logic.KeyDown(step.key, step.selected)) << step.key;
    EXPECT_EQ(step.a_after, a->State) << step.key;
    EXPECT_EQ(step.sub_after, sub.State) << step.key;
  }
  EXPECT_FALSE(logic.ToggleTick(nullptr));
}

// top { a, sub { b, c }, d }, all ticked; the states written as one letter
// per node in that order: U(nchecked), C(hecked), P(artly checked). Each
// step starts with a node selected in the view; a click acts on the box
// clicked whatever that node is, and the space bar on the selected node.
TEST(ClickStateIcon, TogglesTheBoxClickedAndSelectsItWhateverWasSelected) {
  FileTreeNode top;
  auto add = [](FileTreeNode& parent) {
    parent.children.push_back(std::make_unique<FileTreeNode>());
    parent.children.back()->parent = &parent;
    return parent.children.back().get();
  };
  FileTreeNode* a = add(top);
  FileTreeNode* sub = add(top);
  FileTreeNode* b = add(*sub);
  FileTreeNode* c = add(*sub);
  FileTreeNode* d = add(top);
  const std::vector<FileTreeNode*> order{&top, a, sub, b, c, d};
  for (FileTreeNode* node : order) node->State = Checked;
  auto letters = [&order] {
    std::string text;
    for (const FileTreeNode* node : order) {
      text += node->State == Unchecked ? 'U' : node->State == Checked ? 'C' : 'P';
    }
    return text;
  };
  struct Step {
    const char* what;
    FileTreeNode* selected;
    FileTreeNode* clicked;  // the box clicked; null: the space bar instead
    FileTreeNode* selected_after;
    const char* after;  // top a sub b c d
  };
  const Step steps[] = {
      {"a folder's box while a file is selected: the folder and its files only", a, sub, sub,
       "PCUUUC"},
      {"the space bar then acts on the box clicked", sub, nullptr, sub, "CCCCCC"},
      {"a file's box while the top folder is selected: that file only", &top, d, d, "PCCCCU"},
      {"a file's box while another file is selected", a, b, b, "PCPUCU"},
      {"the same box again", b, b, b, "PCCCCU"},
      {"the top folder's box while a file is selected: the whole tree", d, &top, &top, "UUUUUU"},
  };
  MainWindowLogic logic;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    FileTreeNode* selected = step.selected;
    if (step.clicked == nullptr) {
      EXPECT_TRUE(logic.KeyDown(MainWindowLogic::kSpaceKey, selected));
    } else {
      selected = logic.ClickStateIcon(step.clicked);
    }
    EXPECT_EQ(step.selected_after, selected);
    EXPECT_EQ(step.after, letters());
  }
  // No node under the pointer: nothing to toggle, nothing to select.
  EXPECT_EQ(nullptr, logic.ClickStateIcon(nullptr));
  EXPECT_EQ("UUUUUU", letters());
}

TEST(MayCollapse, OnlyWhileUnchecked) {
  struct Case {
    CheckState state;
    bool may_collapse;
  };
  for (const Case& c : {Case{Unchecked, true}, Case{Checked, false}, Case{PartlyChecked, false}}) {
    FileTreeNode node;
    node.State = c.state;
    EXPECT_EQ(c.may_collapse, MainWindowLogic::MayCollapse(node)) << c.state;
  }
}

TEST(ShowExpanded, FoldersShowOpenOrClosedAndFilesKeepTheirIcon) {
  struct Case {
    int icon;
    bool expanded;
    int icon_after;
  };
  const Case cases[] = {
      {OpenFolderIcon, false, ClosedFolderIcon}, {ClosedFolderIcon, true, OpenFolderIcon},
      {OpenFolderIcon, true, OpenFolderIcon},    {ClosedFolderIcon, false, ClosedFolderIcon},
      {FileIcon, false, FileIcon},               {FileIcon, true, FileIcon},
  };
  for (const Case& c : cases) {
    FileTreeNode node;
    node.Icon = c.icon;
    node.SelectedIcon = c.icon;
    node.Expanded = !c.expanded;
    MainWindowLogic::ShowExpanded(node, c.expanded);
    EXPECT_EQ(c.expanded, node.Expanded);
    EXPECT_EQ(c.icon_after, node.Icon) << c.icon << " " << c.expanded;
    EXPECT_EQ(c.icon_after, node.SelectedIcon) << c.icon << " " << c.expanded;
  }
}

// Convert leaves the tree as it was and gives the texts to show.
TEST(Convert, GivesTheSummaryAndLeavesTheTree) {
  TempFolder folder;
  folder.Make({{"sub/a.dfm", BinaryForm(ShortString("Left") + Hex("03 64 00"))}, {"b.dfm", "x"}});
  MainWindowLogic logic;
  RecordingListener listener;
  std::vector<std::string> asked;
  ASSERT_TRUE(logic.OpenFolder(Answering(folder.path(), asked), listener));
  const std::vector<FileTreeNode*> before = Nodes(logic.Tree());
  const ConversionSummary shown = logic.Convert(false);
  EXPECT_EQ("1 File(s) Converted.\r\r1 File(s) not Converted\r\rThose are not binary dfm files.",
            shown.summary);
  EXPECT_EQ("", shown.loss_note);
  EXPECT_EQ(before, Nodes(logic.Tree()));
  for (FileTreeNode* node : before) {
    EXPECT_EQ(Checked, node->State);
    EXPECT_TRUE(node->Expanded);
  }
  EXPECT_EQ("No File(s) Selected.", MainWindowLogic().Convert(false).summary);
}

// Forms named in another letter case are not listed, as ever, but a run
// names how many it left as they were; a new Open File counts anew.
TEST(Convert, NamesTheFormsTheTreeDoesNotList) {
  TempFolder folder;
  const std::string form = BinaryForm(ShortString("Left") + Hex("03 64 00"));
  folder.Make({{"a.dfm", form}, {"MAIN.DFM", form}, {"sub/Child.Dfm", form}, {"notes.txt", "x"}});
  MainWindowLogic logic;
  RecordingListener listener;
  std::vector<std::string> asked;
  ASSERT_TRUE(logic.OpenFolder(Answering(folder.path(), asked), listener));
  const ConversionSummary shown = logic.Convert(false);
  EXPECT_EQ("File(s) Converted.", shown.summary);
  EXPECT_EQ("2 forms named .DFM are not listed; the command line converts them.", shown.unlisted_note);
  EXPECT_EQ(form, TempFolder::Read(folder.Path("MAIN.DFM")));

  folder.Make({{"one/x.dfm", form}, {"one/Y.DFM", form}});
  ASSERT_TRUE(logic.OpenFolder(Answering(folder.Path("one"), asked), listener));
  EXPECT_EQ("1 form named .DFM is not listed; the command line converts it.", logic.Convert(false).unlisted_note);
  folder.Make({{"two/z.dfm", form}});
  ASSERT_TRUE(logic.OpenFolder(Answering(folder.Path("two"), asked), listener));
  EXPECT_EQ("", logic.Convert(false).unlisted_note);
}

}  // namespace
}  // namespace quillgate
