// quillgate.exe driven through its windows' messages, as a user would: Open
// File through the picker, the tree's texts, icons and ticks, the collapse
// veto, label editing, Convert with and without Keep Backup, the error box
// and the help window. One run of the program, step after step.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/help_text.h"
#include "platform/win/wide_text.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;

// Control ids of the main window and the picker, as winui/ gives them.
constexpr int kOpenBtnId = 101;
constexpr int kConvBtnId = 102;
constexpr int kBackCkbId = 103;
constexpr int kHelpBtnId = 104;
constexpr int kInputTrvId = 105;
constexpr int kNameEditId = 201;

// Waits for `condition`, giving the program up to 20 s.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 400; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

std::wstring TextOf(HWND window) {
  wchar_t text[4096] = {};
  // WM_GETTEXT carries its text across processes.
  SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string BinaryForm1() {
  return testing::BinaryForm(testing::Property("Left", testing::Hex("02 08")));
}

// Starts quillgate.exe in `folder` (the test's own when empty).
bool StartWindow(const fs::path& folder, PROCESS_INFORMATION& process,
                 const std::wstring& arguments = L"") {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path exe = fs::path(self).parent_path() / QUILLGATE_EXE_RELATIVE;
  std::wstring command = L"\"" + exe.lexically_normal().wstring() + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  return CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.wstring().c_str(), &startup, &process);
}

// Memory inside the program, for the tree view's messages that take
// pointers.
class RemoteMemory {
 public:
  RemoteMemory(HANDLE process, std::size_t size) : process_(process) {
    address_ = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteMemory() { VirtualFreeEx(process_, address_, 0, MEM_RELEASE); }
  void* Address(std::size_t offset = 0) const { return static_cast<char*>(address_) + offset; }
  void Write(const void* data, std::size_t size, std::size_t offset = 0) {
    WriteProcessMemory(process_, Address(offset), data, size, nullptr);
  }
  void Read(void* data, std::size_t size, std::size_t offset = 0) const {
    ReadProcessMemory(process_, Address(offset), data, size, nullptr);
  }

 private:
  HANDLE process_;
  void* address_;
};

struct TreeItem {
  std::wstring text;
  int state = 0;  // the state image's index
  int image = -1;
  bool expanded = false;
};

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = fs::path(temp) / ("quillgate_window_" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "forms" / "sub");
    WriteFile(root_ / "forms" / "a.dfm", BinaryForm1());
    WriteFile(root_ / "forms" / "sub" / "b.dfm", BinaryForm1());
    WriteFile(root_ / "forms" / "notes.txt", "x");

    // Started in the test folder, so that the picker opens there.
    ASSERT_TRUE(StartWindow(root_, process_));
    WaitForInputIdle(process_.hProcess, 20000);
    ASSERT_TRUE(WaitFor([] {
      main_ = FindWindowW(L"QuillgateMainForm", L"Quillgate 1.12 Freeware");
      return main_ != nullptr && IsWindowVisible(main_);
    }));
    tree_ = GetDlgItem(main_, kInputTrvId);
  }

  static void TearDownTestSuite() {
    if (main_ != nullptr) PostMessageW(main_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 1);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static void Click(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  }

  // The program's visible top-level window of `window_class` and caption.
  static HWND FindShown(const wchar_t* window_class, const std::wstring& caption) {
    HWND found = nullptr;
    WaitFor([&] {
      found = FindWindowW(window_class, caption.c_str());
      return found != nullptr && IsWindowVisible(found);
    });
    return found;
  }

  // The text of a message box: its longest static.
  static std::wstring BoxText(HWND box) {
    std::wstring longest;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM found) -> BOOL {
          auto* text = reinterpret_cast<std::wstring*>(found);
          if (ClassOf(child) == L"Static") {
            const std::wstring shown = TextOf(child);
            if (shown.size() > text->size()) *text = shown;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&longest));
    return longest;
  }

  // Closes `box` with `answer` and waits until it is gone.
  static void Answer(HWND box, int answer) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    EXPECT_TRUE(WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); }));
  }

  // Open File, the picker opening at `start` (not looked at when empty),
  // confirmed with `name_text`.
  static void OpenFolder(const fs::path& start, const std::wstring& name_text) {
    Click(main_, kOpenBtnId);
    const HWND picker = FindShown(L"QuillgateSelectDirectory", L"Select Directory");
    ASSERT_NE(picker, nullptr);
    if (!start.empty()) {
      EXPECT_EQ(fs::path(TextOf(GetDlgItem(picker, kNameEditId))), start);
    }
    // The picker is shown a moment before the main window is disabled.
    EXPECT_TRUE(WaitFor([] { return !IsWindowEnabled(main_); }));
    SendMessageW(GetDlgItem(picker, kNameEditId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(name_text.c_str()));
    PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }

  static TreeItem Item(HTREEITEM handle) {
    RemoteMemory memory(process_.hProcess, sizeof(TVITEMW) + 1024);
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_STATE | TVIF_IMAGE | TVIF_HANDLE;
    item.hItem = handle;
    item.stateMask = TVIS_STATEIMAGEMASK | TVIS_EXPANDED;
    item.pszText = static_cast<wchar_t*>(memory.Address(sizeof(TVITEMW)));
    item.cchTextMax = 500;
    memory.Write(&item, sizeof item);
    SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(memory.Address()));
    memory.Read(&item, sizeof item);
    wchar_t text[501] = {};
    memory.Read(text, 1000, sizeof(TVITEMW));
    return {text, static_cast<int>((item.state & TVIS_STATEIMAGEMASK) >> 12), item.iImage,
            (item.state & TVIS_EXPANDED) != 0};
  }

  // The folder node's label: the scan joins the picked folder and the entry
  // name with "\\", as Windows writes paths.
  static std::wstring SubPath() { return (root_ / "forms").wstring() + L"\\sub"; }

  static HTREEITEM Root() {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  }

  // The child of `parent` labelled `text`; nullptr for none.
  static HTREEITEM Child(HTREEITEM parent, const std::wstring& text) {
    for (auto child = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
         child != nullptr;
         child = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
      if (Item(child).text == text) return child;
    }
    return nullptr;
  }

  static void Select(HTREEITEM item) {
    SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  }

  static void Key(int key) {
    PostMessageW(tree_, WM_KEYDOWN, key, 1);
    PostMessageW(tree_, WM_KEYUP, key, 0xC0000001);
    // A sent message is handled after the posted ones before it.
    SendMessageW(tree_, WM_NULL, 0, 0);
  }

  // A click of the left button at (x, y) of the tree's client area, the
  // pointer put there first, as the program reads it from the system.
  static void ClickTree(int x, int y) {
    POINT point{x, y};
    ClientToScreen(tree_, &point);
    // The window asks where the pointer is when it handles the click: the
    // pointer must be there before the click is posted.
    SetCursorPos(point.x, point.y);
    WaitFor([&point] {
      POINT now{};
      return GetCursorPos(&now) && now.x == point.x && now.y == point.y;
    });
    PostMessageW(tree_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(tree_, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    SendMessageW(tree_, WM_NULL, 0, 0);
  }

  // The label's rectangle of `item`, in the tree's client area.
  static RECT LabelRect(HTREEITEM item) {
    RemoteMemory memory(process_.hProcess, sizeof(RECT));
    RECT rect{};
    // In: the item's handle, in the rectangle's place.
    std::memcpy(&rect, &item, sizeof item);
    memory.Write(&rect, sizeof rect);
    SendMessageW(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(memory.Address()));
    memory.Read(&rect, sizeof rect);
    return rect;
  }

  static std::wstring Convert() {
    Click(main_, kConvBtnId);
    const HWND box = FindShown(L"#32770", L"Quillgate");
    if (box == nullptr) return L"(no box)";
    const std::wstring text = BoxText(box);
    Answer(box, IDOK);
    return text;
  }

  static inline fs::path root_;
  static inline PROCESS_INFORMATION process_{};
  static inline HWND main_ = nullptr;
  static inline HWND tree_ = nullptr;
};

TEST_F(MainWindowTest, TitleFocusAndEmptyTree) {
  // The task bar entry carries the title from the executable's name.
  const HWND application = FindWindowW(L"QuillgateApplication", nullptr);
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(TextOf(application), L"Quillgate");
  RECT client;
  GetClientRect(main_, &client);
  EXPECT_EQ(client.right, 632);
  EXPECT_EQ(client.bottom, 366);
  EXPECT_EQ(GetWindowLongPtrW(main_, GWL_STYLE) & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_EQ(Convert(), L"No File(s) Selected.");
}

TEST_F(MainWindowTest, OpenFileFillsTheTreeTickedAndExpanded) {
  const fs::path forms = root_ / "forms";
  // The first Open File opens at the working folder the program started in.
  OpenFolder(root_, forms.wstring());
  ASSERT_TRUE(WaitFor([] { return Root() != nullptr && IsWindowEnabled(main_); }));
  const TreeItem top = Item(Root());
  EXPECT_EQ(top.text, forms.wstring());
  EXPECT_EQ(top.state, 2);  // Checked
  EXPECT_EQ(top.image, 2);  // OpenFolderIcon
  EXPECT_TRUE(top.expanded);
  const HTREEITEM a = Child(Root(), L"a.dfm");
  const HTREEITEM sub = Child(Root(), SubPath());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Child(Root(), L"notes.txt"), nullptr);
  EXPECT_EQ(Item(a).image, 0);  // FileIcon
  EXPECT_EQ(Item(sub).image, 2);
  EXPECT_TRUE(Item(sub).expanded);
  EXPECT_NE(Child(sub, L"b.dfm"), nullptr);
}

TEST_F(MainWindowTest, TicksByClickOnTheStateIconAndBySpace) {
  const HTREEITEM a = Child(Root(), L"a.dfm");
  ASSERT_NE(a, nullptr);
  Select(a);
  const RECT label = LabelRect(a);
  const int middle = (label.top + label.bottom) / 2;
  // The state icon lies left of the node icon, left of the label. Under
  // Wine a posted click is now and then lost before the tree sees it (the
  // tree's wait for a drag takes it for one): it is posted again, up to
  // twice; a click that never toggles still fails. The tree answers the
  // sent message that follows a click while it still waits to tell it from
  // a drag, so the ticks are waited for before a click is posted again.
  auto toggled = [a] { return Item(a).state == 1 && Item(Root()).state == 3; };
  for (int attempt = 0; attempt < 3 && !toggled(); ++attempt) {
    ClickTree(label.left - 16 - 8, middle);
    WaitFor(toggled);
  }
  EXPECT_EQ(Item(a).state, 1);  // Unchecked
  EXPECT_EQ(Item(Root()).state, 3);  // PartlyChecked
  Key(VK_SPACE);
  EXPECT_EQ(Item(a).state, 2);
  EXPECT_EQ(Item(Root()).state, 2);
  // On the label: nothing changes. Last, since a click on the selected
  // node's label may open its editor a moment later, which is closed here.
  ClickTree(label.left + 4, middle);
  EXPECT_EQ(Item(a).state, 2);
  Sleep(GetDoubleClickTime() + 100);
  SendMessageW(tree_, TVM_ENDEDITLABELNOW, TRUE, 0);
  EXPECT_EQ(Item(a).state, 2);
}

// A click on a box toggles the node whose box it is, with its subtree,
// whichever node is selected, and selects it: the system's tree view does
// not always select on a press on a state icon (under Wine it never does).
// The state images: 1 unticked, 2 ticked, 3 partly ticked.
TEST_F(MainWindowTest, AClickTogglesTheBoxClickedNotTheSelectedNode) {
  const HTREEITEM a = Child(Root(), L"a.dfm");
  const HTREEITEM sub = Child(Root(), SubPath());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(sub, nullptr);
  const HTREEITEM b = Child(sub, L"b.dfm");
  ASSERT_NE(b, nullptr);
  struct Step {
    const char* what;
    HTREEITEM selected;
    HTREEITEM clicked;
    int root, a, sub, b;  // after the click
  };
  const Step steps[] = {
      {"a folder's box while a file is selected", a, sub, 3, 2, 1, 1},
      {"a file's box while the top folder is selected", Root(), b, 2, 2, 2, 2},
      {"a file's box while another file is selected", b, a, 3, 1, 2, 2},
      {"the same box while a folder is selected", sub, a, 2, 2, 2, 2},
  };
  auto caret = [] {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0));
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Select(step.selected);
    const RECT label = LabelRect(step.clicked);
    auto done = [&] {
      return Item(Root()).state == step.root && Item(a).state == step.a &&
             Item(sub).state == step.sub && Item(b).state == step.b && caret() == step.clicked;
    };
    // Left of the node icon, left of the label; the states are waited for,
    // and a click that Wine lost is posted again, as above.
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
      ClickTree(label.left - 16 - 8, (label.top + label.bottom) / 2);
      WaitFor(done);
    }
    EXPECT_EQ(Item(Root()).state, step.root);
    EXPECT_EQ(Item(a).state, step.a);
    EXPECT_EQ(Item(sub).state, step.sub);
    EXPECT_EQ(Item(b).state, step.b);
    EXPECT_EQ(caret(), step.clicked);
  }
}

TEST_F(MainWindowTest, OnlyAnUntickedFolderCollapses) {
  const HTREEITEM sub = Child(Root(), SubPath());
  ASSERT_NE(sub, nullptr);
  Select(sub);
  Key(VK_LEFT);
  EXPECT_TRUE(Item(sub).expanded);
  Key(VK_SPACE);
  EXPECT_EQ(Item(sub).state, 1);
  Key(VK_LEFT);
  EXPECT_FALSE(Item(sub).expanded);
  EXPECT_EQ(Item(sub).image, 1);  // ClosedFolderIcon
  Key(VK_SPACE);  // ticked while collapsed, it stays so
  EXPECT_FALSE(Item(sub).expanded);
  Key(VK_RIGHT);
  EXPECT_TRUE(Item(sub).expanded);
  EXPECT_EQ(Item(sub).image, 2);
  EXPECT_EQ(Item(Root()).state, 2);
}

TEST_F(MainWindowTest, TheButtonOfATickedFolderDoesNotCollapseIt) {
  const HTREEITEM sub = Child(Root(), SubPath());
  ASSERT_NE(sub, nullptr);
  ASSERT_TRUE(Item(sub).expanded);
  ASSERT_EQ(Item(sub).state, 2);
  // The [-] button: the point left of the label where the tree finds it.
  const RECT label = LabelRect(sub);
  const int middle = (label.top + label.bottom) / 2;
  int button = -1;
  RemoteMemory memory(process_.hProcess, sizeof(TVHITTESTINFO));
  for (int x = 0; x < label.left && button < 0; ++x) {
    TVHITTESTINFO hit{};
    hit.pt = {x, middle};
    memory.Write(&hit, sizeof hit);
    SendMessageW(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(memory.Address()));
    memory.Read(&hit, sizeof hit);
    if ((hit.flags & TVHT_ONITEMBUTTON) != 0 && hit.hItem == sub) button = x;
  }
  ASSERT_GE(button, 0);
  ClickTree(button, middle);
  EXPECT_TRUE(Item(sub).expanded);
  const RECT row = LabelRect(sub);
  PostMessageW(tree_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM((row.left + row.right) / 2, middle));
  SendMessageW(tree_, WM_NULL, 0, 0);
  EXPECT_TRUE(Item(sub).expanded);

  // Unticked, the button folds it and opens it again.
  Select(sub);
  Key(VK_SPACE);
  ClickTree(button, middle);
  EXPECT_FALSE(Item(sub).expanded);
  ClickTree(button, middle);
  EXPECT_TRUE(Item(sub).expanded);
  Key(VK_SPACE);
  EXPECT_EQ(Item(Root()).state, 2);
}

TEST_F(MainWindowTest, F2EditsTheSelectedLabel) {
  const HTREEITEM a = Child(Root(), L"a.dfm");
  ASSERT_NE(a, nullptr);
  Select(a);
  SetFocus(tree_);
  Key(VK_F2);
  EXPECT_NE(reinterpret_cast<HWND>(SendMessageW(tree_, TVM_GETEDITCONTROL, 0, 0)), nullptr);
  SendMessageW(tree_, TVM_ENDEDITLABELNOW, TRUE, 0);  // cancelled
  EXPECT_EQ(Item(a).text, L"a.dfm");
}

TEST_F(MainWindowTest, LabelEditChangesTheLabelOnly) {
  const HTREEITEM sub = Child(Root(), SubPath());
  const HTREEITEM b = Child(sub, L"b.dfm");
  ASSERT_NE(b, nullptr);
  Select(b);
  SetFocus(tree_);
  const auto edit = reinterpret_cast<HWND>(
      SendMessageW(tree_, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(b)));
  ASSERT_NE(edit, nullptr);
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"renamed.dfm"));
  SendMessageW(tree_, TVM_ENDEDITLABELNOW, FALSE, 0);
  EXPECT_EQ(Item(b).text, L"renamed.dfm");
}

TEST_F(MainWindowTest, ConvertWithAndWithoutKeepBackup) {
  const fs::path forms = root_ / "forms";
  // The edited label names no file: the run still takes sub\b.dfm.
  EXPECT_EQ(Convert(), L"File(s) Converted.");
  EXPECT_EQ(ReadFile(forms / "a.dfm").rfind("object ", 0), 0u);
  EXPECT_EQ(ReadFile(forms / "sub" / "b.dfm").rfind("object ", 0), 0u);
  EXPECT_FALSE(fs::exists(forms / "a.bindfm"));
  EXPECT_FALSE(fs::exists(forms / "sub" / "b.bindfm"));

  EXPECT_EQ(Convert(),
            L"0 File(s) Converted.\r\r2 File(s) not Converted\r\rThose are not binary dfm files.");

  WriteFile(forms / "a.dfm", BinaryForm1());
  SendMessageW(GetDlgItem(main_, kBackCkbId), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(Convert(),
            L"1 File(s) Converted.\r\r1 File(s) not Converted\r\rThose are not binary dfm files.");
  EXPECT_EQ(ReadFile(forms / "a.bindfm"), BinaryForm1());
  EXPECT_FALSE(fs::exists(forms / "sub" / "b.bindfm"));
}

// After the summary a note names each form that failed, and why; a form
// that another program holds is named in the title while it is waited for,
// and the error box says who holds it.
TEST_F(MainWindowTest, FailuresAreNamedAndAHeldFormIsWaitedForVisibly) {
  const fs::path forms = root_ / "forms";
  const std::string damaged = BinaryForm1().substr(0, BinaryForm1().size() - 2);
  WriteFile(forms / "a.dfm", damaged);
  Click(main_, kConvBtnId);
  HWND box = FindShown(L"#32770", L"Quillgate");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(BoxText(box),
            L"0 File(s) Converted.\r\r2 File(s) not Converted\r\rThose are not binary dfm files.");
  Answer(box, IDOK);
  box = FindShown(L"#32770", L"Quillgate");
  ASSERT_NE(box, nullptr);
  const std::wstring note = BoxText(box);
  Answer(box, IDOK);
  EXPECT_EQ(note.rfind(L"These files were not converted:\r\r", 0), 0u) << note;
  EXPECT_NE(note.find(L"a.dfm: Stream read error (at byte "), std::wstring::npos) << note;
  EXPECT_EQ(note.find(L"b.dfm"), std::wstring::npos) << note;
  EXPECT_EQ(ReadFile(forms / "a.dfm"), damaged);

  const fs::path held = forms / "sub" / "b.dfm";
  WriteFile(held, BinaryForm1());
  const HANDLE other = CreateFileW(held.wstring().c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at));
  Click(main_, kConvBtnId);
  EXPECT_TRUE(WaitFor([] {
    return TextOf(main_) == L"Quillgate 1.12 Freeware - waiting for b.dfm, held by another program";
  })) << win::ToUtf8(TextOf(main_));
  box = FindShown(L"#32770", L"Quillgate");
  ASSERT_NE(box, nullptr);
  const std::wstring error = BoxText(box);
  Answer(box, IDOK);
  CloseHandle(other);
  const std::wstring said = L"b.dfm.\r\rAnother program holds this file locked; convert it once "
                            L"that program has let go of it.";
  EXPECT_EQ(error.rfind(L"Cannot open file ", 0), 0u) << win::ToUtf8(error);
  EXPECT_TRUE(error.ends_with(said)) << win::ToUtf8(error);
  EXPECT_EQ(TextOf(main_), L"Quillgate 1.12 Freeware");
  EXPECT_EQ(ReadFile(held), BinaryForm1());
  WriteFile(forms / "a.dfm", BinaryForm1());
}

TEST_F(MainWindowTest, AnEmptyNameAskedAndReportedWithAFullStop) {
  // A later one at the folder picked before.
  OpenFolder(root_ / "forms", L"");
  const HWND confirm = FindShown(L"#32770", L"Confirm");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(BoxText(confirm), L"The specified directory does not exist. Create it?");
  Answer(confirm, IDYES);
  const HWND error = FindShown(L"#32770", L"Quillgate");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(BoxText(error), L"Unable to create directory.");
  Answer(error, IDOK);
  // The tree stays as it was.
  EXPECT_EQ(Item(Root()).text, (root_ / "forms").wstring());
}

TEST_F(MainWindowTest, TheHelpWindowTwiceTheSameWindow) {
  HWND first = nullptr;
  for (int showing = 0; showing < 2; ++showing) {
    Click(main_, kHelpBtnId);
    const HWND help = FindShown(L"QuillgateHelpDlg", L"Help");
    ASSERT_NE(help, nullptr);
    if (first == nullptr) first = help;
    EXPECT_EQ(help, first);
    EXPECT_FALSE(IsWindowEnabled(main_));
    RECT client;
    GetClientRect(help, &client);
    EXPECT_EQ(client.right, 331);
    EXPECT_EQ(client.bottom, 350);
    EXPECT_EQ(TextOf(GetDlgItem(help, 100)), win::ToWide(HelpText("\r\n")));
    PostMessageW(help, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([help] { return !IsWindowVisible(help) && IsWindowEnabled(main_); }));
    EXPECT_TRUE(IsWindow(help));
  }
}

// The keyboard, as a user types it: Tab goes round the controls in their
// order, and Alt with an access letter presses its button.
TEST_F(MainWindowTest, TabOrderAndAccessLetters) {
  SetForegroundWindow(main_);
  ASSERT_TRUE(WaitFor([] { return GetForegroundWindow() == main_; }));
  const DWORD thread = GetWindowThreadProcessId(main_, nullptr);
  const auto focus = [thread] {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
  };
  const auto type = [](std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = key;
      inputs.push_back(input);
    }
    for (auto key = keys.end(); key != keys.begin();) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = *--key;
      input.ki.dwFlags = KEYEVENTF_KEYUP;
      inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  };
  // From wherever the focus is, round the controls in their order.
  const std::vector<int> order{kOpenBtnId, kConvBtnId, kBackCkbId, kHelpBtnId, kInputTrvId};
  // The help window closed last gives the focus to the main window itself;
  // the first Tab then goes to a control.
  if (std::find(order.begin(), order.end(), GetDlgCtrlID(focus())) == order.end()) {
    type({VK_TAB});
    WaitFor([&] {
      return std::find(order.begin(), order.end(), GetDlgCtrlID(focus())) != order.end();
    });
  }
  const int first = GetDlgCtrlID(focus());
  const auto at = std::find(order.begin(), order.end(), first);
  ASSERT_NE(at, order.end()) << first;
  for (std::size_t i = 1; i <= order.size(); ++i) {
    const int id = order[(static_cast<std::size_t>(at - order.begin()) + i) % order.size()];
    type({VK_TAB});
    EXPECT_TRUE(WaitFor([&] { return focus() == GetDlgItem(main_, id); }))
        << id << " after Tab; focus on " << GetDlgCtrlID(focus());
  }
  type({VK_MENU, 'H'});
  const HWND help = FindShown(L"QuillgateHelpDlg", L"Help");
  ASSERT_NE(help, nullptr);
  PostMessageW(help, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([help] { return !IsWindowVisible(help) && IsWindowEnabled(main_); }));
}

// Japanese and Chinese names in the tree as the system gives them, and a
// form that loses characters to the code page named in the note after the
// summary, its backup kept.
TEST_F(MainWindowTest, NamesOutsideTheCodePageAndTheLossNote) {
  const fs::path folder = root_ / L"\u65E5\u672C\u8A9E";  // 日本語
  const fs::path plain = folder / L"\u753B\u9762.dfm";    // 画面.dfm
  const fs::path lossy = folder / L"\u4E2D\u6587.dfm";    // 中文.dfm
  fs::create_directories(folder);
  WriteFile(plain, BinaryForm1());
  // Hint = wide string "A" U+4E2D, which no Western code page holds.
  const std::string lossy_form = testing::BinaryForm(
      testing::Property("Hint", testing::Hex("12 02 00 00 00 41 00 2D 4E")));
  WriteFile(lossy, lossy_form);
  if (GetACP() == 936 || GetACP() == 950 || GetACP() == 932) GTEST_SKIP() << "U+4E2D fits";

  SendMessageW(GetDlgItem(main_, kBackCkbId), BM_SETCHECK, BST_UNCHECKED, 0);
  OpenFolder(fs::path(), folder.wstring());
  ASSERT_TRUE(WaitFor([&] { return Root() != nullptr && Item(Root()).text == folder.wstring(); }));
  EXPECT_NE(Child(Root(), L"\u753B\u9762.dfm"), nullptr);
  EXPECT_NE(Child(Root(), L"\u4E2D\u6587.dfm"), nullptr);

  Click(main_, kConvBtnId);
  HWND box = FindShown(L"#32770", L"Quillgate");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(BoxText(box), L"File(s) Converted.");
  Answer(box, IDOK);
  box = FindShown(L"#32770", L"Quillgate");
  ASSERT_NE(box, nullptr);
  const std::wstring note = BoxText(box);
  Answer(box, IDOK);
  EXPECT_NE(note.find(L"code page " + std::to_wstring(GetACP())), std::wstring::npos);
  EXPECT_TRUE(note.ends_with(L"\r\r" + lossy.wstring())) << win::ToUtf8(note);
  EXPECT_EQ(ReadFile(plain).rfind("object ", 0), 0u);
  EXPECT_EQ(ReadFile(fs::path(lossy).replace_extension(".bindfm")), lossy_form);
  EXPECT_FALSE(fs::exists(fs::path(plain).replace_extension(".bindfm")));
}

// At 144 dots per inch the window and its controls take the layout's pixels
// times one and a half. Run by run_scaled.sh, in a Wine session started at
// that setting (Wine reads it when its session starts).
// quillgate.exe FOLDER, as the Explorer's entry starts it: the window opens
// with the tree of FOLDER, ticked and expanded, as Open File shows it. The
// quote that cmd leaves after a trailing "\\" is taken as the folder meant.
TEST_F(MainWindowTest, AFolderOnTheCommandLineOpensItsTree) {
  const fs::path forms = root_ / "forms";
  for (const std::wstring& argument : {L"\"" + forms.wstring() + L"\"", L"\"" + forms.wstring() + L"\\\""}) {
    SCOPED_TRACE(argument);
    PROCESS_INFORMATION second{};
    ASSERT_TRUE(StartWindow(root_, second, argument));
    WaitForInputIdle(second.hProcess, 20000);
    HWND window = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      window = nullptr;
      for (HWND w = FindWindowExW(nullptr, nullptr, L"QuillgateMainForm", nullptr); w != nullptr;
           w = FindWindowExW(nullptr, w, L"QuillgateMainForm", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == second.dwProcessId && IsWindowVisible(w)) window = w;
      }
      return window != nullptr &&
             SendMessageW(GetDlgItem(window, kInputTrvId), TVM_GETNEXTITEM, TVGN_ROOT, 0) != 0;
    }));
    if (window != nullptr) {
      const auto saved_tree = tree_;
      const auto saved_process = process_;
      tree_ = GetDlgItem(window, kInputTrvId);
      process_ = second;
      const TreeItem top = Item(Root());
      EXPECT_EQ(top.text, forms.wstring());
      EXPECT_EQ(top.state, 2);
      EXPECT_TRUE(top.expanded);
      EXPECT_NE(Child(Root(), L"a.dfm"), nullptr);
      tree_ = saved_tree;
      process_ = saved_process;
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(second.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(second.hProcess, 1);
    CloseHandle(second.hThread);
    CloseHandle(second.hProcess);
  }
}

TEST(ScaledWindow, AtOneHundredFortyFourDotsPerInch) {
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(StartWindow(fs::path(), process));
  WaitForInputIdle(process.hProcess, 20000);
  struct Search {
    DWORD process_id;
    HWND found;
  } search{process.dwProcessId, nullptr};
  const auto find = [](HWND window, LPARAM param) -> BOOL {
    auto* wanted = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == wanted->process_id && ClassOf(window) == L"QuillgateMainForm" &&
        IsWindowVisible(window)) {
      wanted->found = window;
      return FALSE;
    }
    return TRUE;
  };
  EXPECT_TRUE(WaitFor([&] {
    EnumWindows(find, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  }));
  if (search.found != nullptr) {
    RECT client;
    GetClientRect(search.found, &client);
    EXPECT_EQ(client.right, 948);   // 632
    EXPECT_EQ(client.bottom, 549);  // 366
    RECT open;
    const HWND open_btn = GetDlgItem(search.found, kOpenBtnId);
    GetWindowRect(open_btn, &open);
    MapWindowPoints(nullptr, search.found, reinterpret_cast<POINT*>(&open), 2);
    // Open File at 526, 41, 80 x 25.
    EXPECT_EQ(open.left, 789);
    EXPECT_EQ(open.top, 62);
    EXPECT_EQ(open.right - open.left, 120);
    EXPECT_EQ(open.bottom - open.top, 38);
    PostMessageW(search.found, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace quillgate
