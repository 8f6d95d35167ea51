/*
 * Runs the modal "Select Directory" window: PickFolder builds it at a start folder, Execute runs
 * it until done_ is set, and the text of the name box then goes to ConfirmPickedFolder. Each move
 * to another folder goes through ShowFolder, which makes it the process's working folder and
 * refills the lists from it; Cancel does not change that back. Window messages reach the object
 * through Proc and OnMessage, except for Enter in the folder list, which BeforeMessage takes
 * first. The rows of the folder list and entries_ must match index for index.
 */
#include "winui/folder_picker.h"

#include "winui/win_app.h"

#include <winnetwk.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "app/file_tree.h"
#include "app/folder_picker_rules.h"
#include "app/layout.h"
#include "app/tree_icons.h"

namespace quillgate::winui {
namespace {

// Added for each level before scaling: an entry at level 2 starts 2 + 2 * 8 = 18 units from the
// left edge.
constexpr int kLevelIndent = 8;

// The creation order puts each label just before the control its access
// letter moves to, and the controls in their tab order.
constexpr const char* kCreationOrder[] = {
    "DirectoryLabel", "DirectoryList", "NameLabel", "NameEdit", "DriveLabel", "DriveList",
    "NetworkButton", "OkButton", "CancelButton", "FileLabel", "FileList"};

// A control added to kCreationOrder needs its line here as well; otherwise it gets the labels' -1,
// and its commands match no branch of OnMessage.
int IdOf(std::string_view name) {
  if (name == "DirectoryList") return kDirectoryListId;
  if (name == "NameEdit") return kNameEditId;
  if (name == "FileList") return kFileListId;
  if (name == "DriveList") return kDriveListId;
  if (name == "NetworkButton") return kNetworkButtonId;
  if (name == "OkButton") return IDOK;
  if (name == "CancelButton") return IDCANCEL;
  return -1;  // labels
}

std::wstring TextOf(HWND control) {
  const int length = GetWindowTextLengthW(control);
  // One character more than the length, for the terminator that GetWindowTextW writes; the resize
  // below cuts it off again.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
  // "C:\Forms\" becomes "C:\Forms", while the three characters of "C:\" stay whole, because "C:"
  // alone would mean the drive's current folder.
  if (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// One row of the folder list: the text drawn, the full path that opening it goes to, its indent
// level, and whether it has the open folder icon. The folders on the way to the shown one are
// open, its subfolders closed.
struct FolderEntry {
  std::wstring text;
  std::wstring path;
  int level;
  bool open;
};

class TSelectDirDlg {
 public:
  explicit TSelectDirDlg(const std::string& start_folder);
  ~TSelectDirDlg() {
    // The window goes before the font, since its controls use the font until they are destroyed.
    if (window_ != nullptr) DestroyWindow(window_);
    if (font_ != nullptr) DeleteObject(font_);
    if (icons_ != nullptr) ImageList_Destroy(icons_);
  }
  // The handles have one owner, and the window holds a pointer to this very object, so a copy
  // would break both.
  TSelectDirDlg(const TSelectDirDlg&) = delete;
  TSelectDirDlg& operator=(const TSelectDirDlg&) = delete;

  // Shows the picker modally; true on a confirmed pick.
  bool Execute();
  // Read from the control itself, so what the user typed counts, not the folder last shown. The
  // window must still exist.
  std::string NameText() const { return ToUtf8(TextOf(name_edit_)); }

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  static bool BeforeMessage(void* context, MSG& message);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // False means the folder could not be entered; the lists and the name box are then unchanged.
  bool ShowFolder(const std::wstring& folder);
  void FillDirectoryList();
  void FillFileList();
  void FillDriveList();
  void OpenDirectoryListEntry();
  void OkButtonClick();
  void DrawDirectoryEntry(const DRAWITEMSTRUCT& item);

  HWND owner_ = nullptr;
  HWND window_ = nullptr;
  HWND directory_list_ = nullptr;
  HWND name_edit_ = nullptr;
  HWND file_list_ = nullptr;
  HWND drive_list_ = nullptr;
  HFONT font_ = nullptr;
  HIMAGELIST icons_ = nullptr;
  std::wstring shown_folder_;
  // In the order of the list box's rows: a row's number is the index here.
  std::vector<FolderEntry> entries_;
  int dpi_ = 96;
  // Ends the modal loop. It says nothing about the outcome, which is in confirmed_.
  bool done_ = false;
  bool confirmed_ = false;
};

TSelectDirDlg::TSelectDirDlg(const std::string& start_folder) {
  // A window class is registered once for the process, however many pickers are opened.
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = Proc;
    window_class.hInstance = Instance();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Windows wants a system colour that stands in for a brush to be raised by one.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kSelectDirClass;
    RegisterClassExW(&window_class);
    registered = true;
  }
  owner_ = BoxOwner();
  // Passes this object to Proc as the creation parameter. The window starts with no size and gets
  // its place from PlaceWindow once the DPI is known and the controls are made.
  window_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kSelectDirClass,
                            ToWide(kSelectDirLayout.caption).c_str(),
                            WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, owner_, nullptr,
                            Instance(), this);
  dpi_ = DpiOf(window_);
  font_ = MakeFont(kWindowFont, dpi_);
  const int icon_size = Scale(kIconSize, dpi_);
  icons_ = ImageList_Create(icon_size, icon_size, ILC_COLOR32 | ILC_MASK, 3, 0);
  for (const IconPixels& picture : ClassImlPixels()) {
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(icon_size * icon_size));
    for (int y = 0; y < icon_size; ++y) {
      for (int x = 0; x < icon_size; ++x) {
        // Takes the nearest source pixel, rounding down. For a 16 pixel picture drawn at 24,
        // column 5 reads source column 5 * 16 / 24 = 3.
        const std::uint32_t argb = picture[(y * kIconSize / icon_size) * kIconSize + x * kIconSize / icon_size];
        bits[static_cast<std::size_t>(y * icon_size + x)] = (argb >> 24) != 0 ? argb : 0;
      }
    }
    // Bottom-up rows for CreateBitmap's colour icon: an icon from pixels
    // with their alpha carries its own mask.
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = CreateBitmap(icon_size, icon_size, 1, 32, bits.data());
    info.hbmMask = CreateBitmap(icon_size, icon_size, 1, 1, nullptr);
    HICON icon = CreateIconIndirect(&info);
    ImageList_AddIcon(icons_, icon);
    // The image list has copied the icon, and the icon its bitmaps, so all three are freed in each
    // round.
    DestroyIcon(icon);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  // The library with the connection dialog is either loaded already or loaded now. If neither
  // works, the controls marked where_offered are not made.
  const bool offers_network = GetModuleHandleW(L"mpr.dll") != nullptr || LoadLibraryW(L"mpr.dll") != nullptr;
  for (const char* name : kCreationOrder) {
    const ControlLayout& layout = kSelectDirLayout.Control(name);
    if (layout.where_offered && !offers_network) continue;
    DWORD style = 0;
    DWORD ex_style = 0;
    switch (layout.kind) {
      case ControlKind::kEdit: ex_style = WS_EX_CLIENTEDGE; break;
      case ControlKind::kListBox:
        ex_style = WS_EX_CLIENTEDGE;
        // The rows are painted by DrawDirectoryEntry, but LBS_HASSTRINGS makes the list keep their
        // text as well.
        if (IdOf(name) == kDirectoryListId) style = LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
        // The file names can be scrolled but not selected.
        if (IdOf(name) == kFileListId) style = LBS_NOSEL;
        break;
      case ControlKind::kPushButton:
        if (IdOf(name) == IDOK) style = BS_DEFPUSHBUTTON;
        break;
      default: break;
    }
    const HWND control = MakeControl(window_, layout, IdOf(name), dpi_, style, ex_style);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (layout.kind == ControlKind::kLabel) PlaceControl(control, layout, dpi_);  // in its font
    // Leaves OK as the one button with the default frame.
    if (layout.kind == ControlKind::kPushButton && IdOf(name) != IDOK) {
      SendMessageW(control, BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
    }
  }
  directory_list_ = GetDlgItem(window_, kDirectoryListId);
  name_edit_ = GetDlgItem(window_, kNameEditId);
  file_list_ = GetDlgItem(window_, kFileListId);
  drive_list_ = GetDlgItem(window_, kDriveListId);
  // Room for the icon or a line of text, whichever is taller, and 2 more: at 96 DPI with a 16
  // pixel icon, 16 + 2 = 18. With fixed-height rows, item 0 sets the height of all.
  SendMessageW(directory_list_, LB_SETITEMHEIGHT, 0, std::max(icon_size, Scale(13, dpi_)) + 2);
  PlaceWindow(window_, kSelectDirLayout, dpi_);

  // A relative start names no place of its own: it would only be resolved
  // against the working folder, which is shown instead.
  if (!OpensAtGivenFolder(start_folder) || !ShowFolder(ToWide(start_folder))) {
    // Also reached when the given folder cannot be entered.
    ShowFolder(L".");
  }
}

bool TSelectDirDlg::Execute() {
  // Both flags are reset so that an earlier showing cannot end this one or pass for its result.
  done_ = false;
  confirmed_ = false;
  ShowWindow(window_, SW_SHOW);
  SetFocus(directory_list_);
  RunModal(window_, owner_, done_, BeforeMessage, this);
  return confirmed_;
}

bool TSelectDirDlg::BeforeMessage(void* context, MSG& message) {
  auto* dialog = static_cast<TSelectDirDlg*>(context);
  // Enter in the folder list opens the entry; it does not press OK.
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
      message.hwnd == dialog->directory_list_) {
    Guarded([dialog] { dialog->OpenDirectoryListEntry(); });
    // True keeps the key from the dialog manager, even if the entry could not be opened.
    return true;
  }
  return false;
}

bool TSelectDirDlg::ShowFolder(const std::wstring& folder) {
  if (folder.empty()) return false;
  // Showing a folder makes it the working folder.
  if (!SetCurrentDirectoryW(folder.c_str())) return false;
  std::wstring absolute(MAX_PATH, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(absolute.size()), absolute.data());
  // When the buffer is too small, the call returns the size needed, terminator included; otherwise
  // the length without it. A path of 300 characters gives 301 first, the buffer grows to that, and
  // the second call gives 300.
  if (n >= absolute.size()) {
    absolute.resize(n);
    n = GetCurrentDirectoryW(static_cast<DWORD>(absolute.size()), absolute.data());
  }
  absolute.resize(n);
  shown_folder_ = absolute;
  SetWindowTextW(name_edit_, shown_folder_.c_str());
  // Selects the whole path, so typing replaces it.
  SendMessageW(name_edit_, EM_SETSEL, 0, -1);
  // The lists are built from shown_folder_, so they are filled after it is set.
  FillDirectoryList();
  FillFileList();
  FillDriveList();
  return true;
}

// Rebuilds entries_ as the path from the root down to the shown folder, followed by its
// subfolders, and copies it into the folder list. The same search also fills the file list.
void TSelectDirDlg::FillDirectoryList() {
  entries_.clear();
  // The path from the drive down, each folder one level further in.
  std::wstring path;
  std::size_t start = 0;
  const std::wstring& shown = shown_folder_;
  // For "C:\Forms\Old" the root ends at index 2, giving the entry "C:\" at level 0; the loop then
  // adds "Forms" at level 1 and "Old" at level 2.
  std::size_t root_end = shown.find(L'\\');
  if (shown.rfind(L"\\\\", 0) == 0) {  // \\server\share
    // For a network path the root takes in server and share: the search starts behind the two
    // leading separators and goes on to the separator after the share.
    root_end = shown.find(L'\\', 2);
    if (root_end != std::wstring::npos) root_end = shown.find(L'\\', root_end + 1);
  }
  // A bare "\\server\share" has no separator after the share, so all of it is the root. The start
  // then lies past the end, and the loop below does not run.
  if (root_end == std::wstring::npos) root_end = shown.size();
  path = shown.substr(0, root_end) + L"\\";
  entries_.push_back({path, path, 0, true});
  start = root_end + 1;
  int level = 0;
  while (start < shown.size()) {
    std::size_t end = shown.find(L'\\', start);
    if (end == std::wstring::npos) end = shown.size();
    const std::wstring part = shown.substr(start, end - start);
    if (!part.empty()) {
      path = WithoutTrailingSeparator(path) + L"\\" + part;
      entries_.push_back({part, path, ++level, true});
    }
    start = end + 1;
  }
  // The shown folder is the last entry at this point. Its index is kept before the subfolders are
  // added, to select its row. The root is always there, so the subtraction cannot wrap.
  const std::size_t current = entries_.size() - 1;
  std::vector<std::wstring> subfolders;
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  const std::wstring pattern = WithoutTrailingSeparator(shown_folder_) + L"\\*.*";
  // A drive's root already ends in a separator and gives "C:\*.*"; "C:\Forms" needs one added and
  // gives "C:\Forms\*.*".
  HANDLE search = FindFirstFileW((shown_folder_.size() <= 3 ? shown_folder_ + L"*.*" : pattern).c_str(), &found);
  // If the search fails, the path's own entries are still shown, with no subfolders or files.
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? subfolders : files).push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  auto by_name = [](const std::wstring& a, const std::wstring& b) {
    // Compares without regard to case, so "beta" sorts between "Alpha" and "Gamma".
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  };
  std::sort(subfolders.begin(), subfolders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  for (const std::wstring& name : subfolders) {
    entries_.push_back({name, WithoutTrailingSeparator(shown_folder_) + L"\\" + name, level + 1, false});
  }
  // Painting is off while the rows are replaced. Turning it on again does not repaint by itself,
  // hence the InvalidateRect at the end.
  SendMessageW(directory_list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(directory_list_, LB_RESETCONTENT, 0, 0);
  for (const FolderEntry& entry : entries_) {
    SendMessageW(directory_list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.text.c_str()));
  }
  SendMessageW(directory_list_, LB_SETCURSEL, current, 0);
  SendMessageW(directory_list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(directory_list_, nullptr, TRUE);

  SendMessageW(file_list_, LB_RESETCONTENT, 0, 0);
  for (const std::wstring& name : files) {
    SendMessageW(file_list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
}

void TSelectDirDlg::FillFileList() {
  // Filled with the folder list, from the same listing.
}

void TSelectDirDlg::FillDriveList() {
  std::wstring drives(512, L'\0');
  const DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(drives.size()), drives.data());
  // A result that does not fit is treated as no drives at all. The buffer has room to spare: 26
  // drives of the form "C:\" take 26 * 4 + 1 = 105 characters.
  drives.resize(n < drives.size() ? n : 0);
  SendMessageW(drive_list_, CB_RESETCONTENT, 0, 0);
  int holding = -1;
  int index = 0;
  for (std::size_t start = 0; start < drives.size();) {
    // The buffer holds the names one after another, each with its own terminator, so this reads
    // just the one at start. "C:\" moves start on by 3 + 1 = 4.
    const std::wstring drive = drives.c_str() + start;
    if (drive.empty()) break;
    SendMessageW(drive_list_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive.c_str()));
    // Compares the letter and colon alone, without regard to case. A network path matches no
    // drive; holding then stays -1, which clears the selection.
    if (CompareStringOrdinal(drive.c_str(), 2, shown_folder_.c_str(),
                             static_cast<int>(std::min<std::size_t>(2, shown_folder_.size())), TRUE) == CSTR_EQUAL) {
      holding = index;
    }
    ++index;
    start += drive.size() + 1;
  }
  SendMessageW(drive_list_, CB_SETCURSEL, holding, 0);
}

void TSelectDirDlg::OpenDirectoryListEntry() {
  const LRESULT index = SendMessageW(directory_list_, LB_GETCURSEL, 0, 0);
  if (index >= 0 && static_cast<std::size_t>(index) < entries_.size()) {
    // A copy, because ShowFolder clears entries_ and a reference into it would be left dangling
    // while still in use.
    const std::wstring path = entries_[static_cast<std::size_t>(index)].path;
    ShowFolder(path);
  }
}

void TSelectDirDlg::OkButtonClick() {
  // The question is put only if the rules ask for it for the typed name. Any answer but Yes leaves
  // the picker open with the name as typed.
  if (AsksBeforeCreating(NameText()) &&
      ShowBox(window_, kCreateDirectoryQuestion, kConfirmCaption,
              MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1, true) != IDYES) {
    return;
  }
  confirmed_ = true;
  done_ = true;
}

void TSelectDirDlg::DrawDirectoryEntry(const DRAWITEMSTRUCT& item) {
  // Windows sends -1 as the item when an empty list has to show the focus.
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= entries_.size()) return;
  const FolderEntry& entry = entries_[item.itemID];
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const int left = item.rcItem.left + Scale(2 + entry.level * kLevelIndent, dpi_);
  const int icon_size = Scale(kIconSize, dpi_);
  // Centres the icon in the row: 18 high with a 16 pixel icon leaves 1 above it.
  ImageList_Draw(icons_, entry.open ? OpenFolderIcon : ClosedFolderIcon, item.hDC, left,
                 item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - icon_size) / 2,
                 ILD_TRANSPARENT);
  RECT text = item.rcItem;
  text.left = left + icon_size + Scale(4, dpi_);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  // DT_NOPREFIX draws an "&" in a folder's name as it is instead of underlining the next letter.
  DrawTextW(item.hDC, entry.text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &item.rcItem);
}

LRESULT CALLBACK TSelectDirDlg::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* dialog = reinterpret_cast<TSelectDirDlg*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent during creation arrive before the pointer is stored, or before CreateWindowExW
  // has returned and window_ is set. OnMessage relies on window_, so they get the default
  // handling.
  if (dialog == nullptr || dialog->window_ == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return dialog->OnMessage(message, wparam, lparam);
}

LRESULT TSelectDirDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      // The notification code is not looked at: a click on OK and Enter through the dialog manager
      // both arrive with this id.
      if (id == IDOK) {
        Guarded([this] { OkButtonClick(); });
      } else if (id == IDCANCEL) {
        // confirmed_ stays false from Execute, which makes this a cancel.
        done_ = true;
      } else if (id == kDirectoryListId && code == LBN_DBLCLK) {
        Guarded([this] { OpenDirectoryListEntry(); });
      } else if (id == kDriveListId && code == CBN_SELCHANGE) {
        Guarded([this] {
          const LRESULT index = SendMessageW(drive_list_, CB_GETCURSEL, 0, 0);
          if (index < 0) return;
          wchar_t drive[8] = {};
          // The text must fit with its terminator; a root such as "D:\" takes 4 of the 8 places.
          if (SendMessageW(drive_list_, CB_GETLBTEXTLEN, index, 0) >= 8) return;
          SendMessageW(drive_list_, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(drive));
          // The drive's own current folder: "D:" resolves to it.
          wchar_t current[MAX_PATH] = {};
          const std::wstring letter(drive, 2);
          // If D: was last at "D:\Forms", that folder is shown. If it cannot be resolved or
          // entered, the drive's root is tried instead.
          if (GetFullPathNameW(letter.c_str(), MAX_PATH, current, nullptr) == 0 || !ShowFolder(current)) {
            ShowFolder(drive);
          }
        });
      } else if (id == kNetworkButtonId && code == BN_CLICKED) {
        using ConnectionDialog = DWORD(WINAPI*)(HWND, DWORD);
        if (HMODULE mpr = LoadLibraryW(L"mpr.dll")) {
          if (auto connect = reinterpret_cast<ConnectionDialog>(
                  reinterpret_cast<void*>(GetProcAddress(mpr, "WNetConnectionDialog")))) {
            connect(window_, RESOURCETYPE_DISK);
            // The dialog may have connected a new drive, so the list is read again whatever the
            // result was.
            FillDriveList();
          }
        }
      }
      return 0;
    }
    case WM_CTLCOLORLISTBOX:
      // The files are shown for information only, in grey.
      if (reinterpret_cast<HWND>(lparam) == file_list_) {
        SetTextColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_GRAYTEXT));
        SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
        // The brush paints the list's background. It belongs to the system, so nobody here deletes
        // it.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->hwndItem == directory_list_) {
        DrawDirectoryEntry(*item);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      // Ends the loop like Cancel. Returning 0 keeps the default handling from destroying the
      // window, which is left to the destructor.
      done_ = true;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace

bool PickFolder(std::string& folder) {
  // The dialog lives to the end of the function, so its name box can still be read after Execute
  // has returned.
  TSelectDirDlg dialog(folder);
  // On Cancel the caller's folder is left untouched.
  if (!dialog.Execute()) return false;
  ConfirmPickedFolder(folder, dialog.NameText());
  return true;
}

}  // namespace quillgate::winui
