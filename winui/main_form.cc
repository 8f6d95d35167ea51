#include "winui/main_form.h"

#include <shellapi.h>
#include <windowsx.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "app/app_settings.h"
#include "app/application.h"
#include "app/help_text.h"
#include "app/tree_icons.h"
#include "winui/folder_picker.h"

namespace quillgate::winui {
namespace {

// The action of an expand notice, without its flags.
constexpr UINT kExpandActions = TVE_COLLAPSE | TVE_EXPAND;

COLORREF ColourRef(const RgbColour& colour) { return RGB(colour.red, colour.green, colour.blue); }

// An image list of `pictures` at `size` x `size` (scaled from 16 x 16 pixel
// by pixel), their transparent ground as the mask.
template <std::size_t N>
HIMAGELIST MakeImageList(const std::array<IconPixels, N>& pictures, int size) {
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, static_cast<int>(N), 0);
  for (const IconPixels& picture : pictures) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;  // top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // One bit a pixel, rows padded to 16 bits; set where the ground shows.
    const int stride = (size + 15) / 16 * 2;
    std::vector<unsigned char> mask_bits(static_cast<std::size_t>(stride * size), 0);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint32_t argb = picture[(y * kIconSize / size) * kIconSize + x * kIconSize / size];
        const bool opaque = (argb >> 24) != 0;
        // Opaque or fully transparent only, so premultiplied as it is.
        pixels[y * size + x] = opaque ? argb : 0;
        if (!opaque) mask_bits[static_cast<std::size_t>(y * stride + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
      }
    }
    HBITMAP mask = CreateBitmap(size, size, 1, 1, mask_bits.data());
    ImageList_Add(list, colour, mask);
    DeleteObject(colour);
    DeleteObject(mask);
  }
  return list;
}

TMainForm* FormOf(HWND window) {
  return reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void RegisterClass(const wchar_t* name, WNDPROC procedure, HICON icon) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = Instance();
  window_class.hIcon = icon;
  window_class.hIconSm = icon;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = name;
  RegisterClassExW(&window_class);
}

// Stores the window's object on creation.
void Attach(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
}

}  // namespace

TMainForm::TMainForm() {
  HICON icon = LoadIconW(Instance(), L"MAINICON");
  RegisterClass(kApplicationClass, ApplicationProc, icon);
  RegisterClass(kMainFormClass, MainProc, icon);
  RegisterClass(kHelpDlgClass, HelpProc, icon);
  face_brush_ = GetSysColorBrush(COLOR_BTNFACE);

  // The task bar entry: a window of no size, titled ApplicationTitle, that
  // owns the others, so that the main window's caption stays off the bar.
  application_ = CreateWindowExW(0, kApplicationClass, ToWide(ApplicationTitle()).c_str(),
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                 GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                                 0, 0, nullptr, nullptr, Instance(), this);
  window_ = CreateWindowExW(0, kMainFormClass, ToWide(kMainFormLayout.caption).c_str(), kFixedFrame,
                            0, 0, 0, 0, application_, nullptr, Instance(), this);
  help_ = CreateWindowExW(0, kHelpDlgClass, ToWide(kHelpDlgLayout.caption).c_str(), kFixedFrame,
                          0, 0, 0, 0, window_, nullptr, Instance(), this);
  if (application_ == nullptr || window_ == nullptr || help_ == nullptr) {
    throw std::runtime_error("Error creating window");
  }
  dpi_ = DpiOf(window_);
  CreateControls();
  ApplyDpi(dpi_);
}

TMainForm::~TMainForm() {
  if (help_ != nullptr && IsWindow(help_)) DestroyWindow(help_);
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  if (application_ != nullptr && IsWindow(application_)) DestroyWindow(application_);
  for (HFONT font : {window_font_, url_font_, help_font_}) {
    if (font != nullptr) DeleteObject(font);
  }
  if (class_iml_ != nullptr) ImageList_Destroy(class_iml_);
  if (state_iml_ != nullptr) ImageList_Destroy(state_iml_);
}

void TMainForm::CreateControls() {
  // In the order of the layout table, which is also the tab order: the
  // dialog manager tabs through the windows in the order they were made.
  for (const ControlLayout& layout : kMainFormLayout.controls) {
    const int id = kUrlLabelId + static_cast<int>(&layout - kMainFormLayout.controls.data());
    DWORD style = 0;
    DWORD ex_style = 0;
    switch (layout.kind) {
      case ControlKind::kLabel: style = SS_NOTIFY | SS_NOPREFIX; break;
      case ControlKind::kPushButton: style = BS_NOTIFY; break;
      case ControlKind::kTreeView:
        style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS;
        ex_style = WS_EX_CLIENTEDGE;
        break;
      default: break;
    }
    const HWND control = MakeControl(window_, layout, id, dpi_, style, ex_style);
    if (id == kUrlLabelId) url_label_ = control;
    if (id == kBackCkbId) back_ckb_ = control;
    if (id == kInputTrvId) tree_ = control;
  }
  SetWindowSubclass(url_label_, UrlLabelProc, 1, reinterpret_cast<DWORD_PTR>(this));
  SetWindowSubclass(tree_, TreeProc, 1, reinterpret_cast<DWORD_PTR>(this));
  TreeView_SetIndent(tree_, kTreeIndent);

  const ControlLayout& memo = kHelpDlgLayout.Control("HelpMemo");
  help_memo_ = MakeControl(help_, memo, kHelpMemoId, dpi_, ES_READONLY);
  SetWindowTextW(help_memo_, ToWide(HelpText("\r\n")).c_str());
}

void TMainForm::ApplyDpi(int dpi) {
  dpi_ = dpi;
  for (HFONT font : {window_font_, url_font_, help_font_}) {
    if (font != nullptr) DeleteObject(font);
  }
  window_font_ = MakeFont(kWindowFont, dpi);
  url_font_ = MakeFont(kUrlFont, dpi);
  help_font_ = MakeFont(kHelpFont, dpi);
  for (const ControlLayout& layout : kMainFormLayout.controls) {
    const HWND control = GetDlgItem(window_, kUrlLabelId + static_cast<int>(&layout - kMainFormLayout.controls.data()));
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(control == url_label_ ? url_font_ : window_font_), TRUE);
    PlaceControl(control, layout, dpi);
  }
  SendMessageW(help_memo_, WM_SETFONT, reinterpret_cast<WPARAM>(help_font_), TRUE);
  PlaceControl(help_memo_, kHelpDlgLayout.Control("HelpMemo"), dpi);
  MakeImageLists();
  PlaceWindow(window_, kMainFormLayout, dpi);
  PlaceWindow(help_, kHelpDlgLayout, dpi);
}

void TMainForm::MakeImageLists() {
  const int size = Scale(kIconSize, dpi_);
  HIMAGELIST old_class = class_iml_;
  HIMAGELIST old_state = state_iml_;
  class_iml_ = MakeImageList(ClassImlPixels(), size);
  state_iml_ = MakeImageList(StateImlPixels(), size);
  TreeView_SetImageList(tree_, class_iml_, TVSIL_NORMAL);
  TreeView_SetImageList(tree_, state_iml_, TVSIL_STATE);
  if (old_class != nullptr) ImageList_Destroy(old_class);
  if (old_state != nullptr) ImageList_Destroy(old_state);
}

int TMainForm::Run(const std::wstring& folder) {
  ShowWindow(application_, SW_SHOWNORMAL);
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  SetFocus(GetDlgItem(window_, kOpenBtnId));
  if (!folder.empty()) OpenFolderAtStart(folder);
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (got < 0) return 1;
    if (IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

LRESULT CALLBACK TMainForm::ApplicationProc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  Attach(window, message, lparam);
  TMainForm* form = FormOf(window);
  if (form != nullptr) {
    switch (message) {
      case WM_ACTIVATE:
        // Activated from the task bar: on to the main window or its box.
        if (LOWORD(wparam) != WA_INACTIVE && form->window_ != nullptr &&
            IsWindowVisible(form->window_)) {
          SetActiveWindow(GetLastActivePopup(form->window_));
          return 0;
        }
        break;
      case WM_CLOSE:
        PostMessageW(form->window_, WM_CLOSE, 0, 0);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK TMainForm::MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Attach(window, message, lparam);
  TMainForm* form = FormOf(window);
  if (form == nullptr || form->window_ == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return form->OnMessage(message, wparam, lparam);
}

LRESULT TMainForm::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      const auto control = reinterpret_cast<HWND>(lparam);
      if (code == BN_SETFOCUS || code == BN_KILLFOCUS) {
        // The focused button wears the frame of the one that Enter presses.
        if (id == kOpenBtnId || id == kConvBtnId || id == kHelpBtnId) {
          SendMessageW(control, BM_SETSTYLE, code == BN_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
        return 0;
      }
      if (id == IDOK) {
        // Enter, from the dialog manager: presses the focused button only.
        const HWND focus = GetFocus();
        const int focus_id = GetDlgCtrlID(focus);
        if (focus_id == kOpenBtnId || focus_id == kConvBtnId || focus_id == kHelpBtnId) {
          SendMessageW(focus, BM_CLICK, 0, 0);
        }
        return 0;
      }
      if (code == BN_CLICKED || (id == kUrlLabelId && code == STN_CLICKED)) {
        switch (id) {
          case kOpenBtnId: Guarded([this] { OpenBtnClick(); }); break;
          case kConvBtnId: Guarded([this] { ConvBtnClick(); }); break;
          case kHelpBtnId: Guarded([this] { HelpBtnClick(); }); break;
          case kUrlLabelId: Guarded([this] { UrlLabelClick(); }); break;
          default: break;
        }
      }
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      if (header->hwndFrom == tree_) {
        LRESULT result = 0;
        Guarded([&] { result = OnTreeNotify(header); });
        return result;
      }
      break;
    }
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wparam);
      if (reinterpret_cast<HWND>(lparam) == url_label_) {
        SetTextColor(dc, ColourRef(url_hover_ ? kLinkHoverColour : kLinkColour));
      } else {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      }
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(face_brush_);
    }
    case WM_SETCURSOR:
      // Over every control of the window while a run is at work.
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_MINIMIZE) {
        // The task bar entry goes down, and the windows it owns with it.
        ShowWindow(application_, SW_MINIMIZE);
        return 0;
      }
      break;
    case 0x02E0: {  // WM_DPICHANGED
      Guarded([&] {
        ApplyDpi(HIWORD(wparam));
        ShowNodes();
      });
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK TMainForm::HelpProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Attach(window, message, lparam);
  TMainForm* form = FormOf(window);
  if (form != nullptr) {
    switch (message) {
      case WM_CLOSE:
        // Hidden, not destroyed: the text keeps its caret and scroll place.
        form->help_done_ = true;
        return 0;
      case WM_CTLCOLORSTATIC: {
        const auto dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && form->help_memo_ != nullptr) {
          SetFocus(form->help_memo_);
          return 0;
        }
        break;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK TMainForm::UrlLabelProc(HWND label, UINT message, WPARAM wparam, LPARAM lparam,
                                         UINT_PTR, DWORD_PTR data) {
  auto* form = reinterpret_cast<TMainForm*>(data);
  switch (message) {
    case WM_MOUSEMOVE:
      // Red at every move over it, blue again when the pointer leaves.
      if (!form->url_hover_) {
        form->url_hover_ = true;
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, label, 0};
        TrackMouseEvent(&track);
        InvalidateRect(label, nullptr, TRUE);
      }
      break;
    case WM_MOUSELEAVE:
      form->url_hover_ = false;
      InvalidateRect(label, nullptr, TRUE);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(label, UrlLabelProc, 1);
      break;
    default:
      break;
  }
  return DefSubclassProc(label, message, wparam, lparam);
}

namespace {

// Whether `item` may collapse now: it is not expanded, or its node may.
bool MayCollapseItem(HWND tree, HTREEITEM item) {
  TVITEMW data{};
  data.mask = TVIF_PARAM | TVIF_STATE;
  data.stateMask = TVIS_EXPANDED;
  data.hItem = item;
  if (!TreeView_GetItem(tree, &data) || (data.state & TVIS_EXPANDED) == 0 || data.lParam == 0) return true;
  return MainWindowLogic::MayCollapse(*reinterpret_cast<FileTreeNode*>(data.lParam));
}

}  // namespace

LRESULT CALLBACK TMainForm::TreeProc(HWND tree, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The [-] button, and a double click on a label, collapse a folder
      // without asking the veto in every tree view: ask it here.
      TVHITTESTINFO hit{};
      hit.pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      TreeView_HitTest(tree, &hit);
      const bool collapses = (hit.flags & TVHT_ONITEMBUTTON) != 0 ||
                             (message == WM_LBUTTONDBLCLK && (hit.flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON)) != 0);
      if (hit.hItem != nullptr && collapses && !MayCollapseItem(tree, hit.hItem)) return 0;
      break;
    }
    case WM_KEYDOWN:
      // F2 edits the selected label, as in the system's own trees.
      if (wparam == VK_F2) {
        const HTREEITEM selected = TreeView_GetSelection(tree);
        if (selected != nullptr) TreeView_EditLabel(tree, selected);
        return 0;
      }
      // The keys that collapse the selected folder ask the veto first: not
      // every tree view asks it through TVN_ITEMEXPANDING for a key.
      if (wparam == VK_LEFT || wparam == VK_SUBTRACT) {
        const HTREEITEM selected = TreeView_GetSelection(tree);
        if (selected != nullptr && !MayCollapseItem(tree, selected)) return 0;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(tree, TreeProc, 1);
      break;
    default:
      break;
  }
  return DefSubclassProc(tree, message, wparam, lparam);
}

LRESULT TMainForm::OnTreeNotify(NMHDR* header) {
  switch (header->code) {
    case NM_CLICK:
      InputTrvClick();
      return 0;
    case TVN_KEYDOWN: {
      const auto* key = reinterpret_cast<NMTVKEYDOWN*>(header);
      if (logic_.KeyDown(key->wVKey, SelectedNode())) ShowNodes(TreeView_GetSelection(tree_));
      return 0;  // the tree view's own handling of the key goes on
    }
    case TVN_ITEMEXPANDINGW: {
      const auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
      const auto* node = reinterpret_cast<FileTreeNode*>(change->itemNew.lParam);
      if ((change->action & kExpandActions) == TVE_COLLAPSE && node != nullptr &&
          !MainWindowLogic::MayCollapse(*node)) {
        return TRUE;  // refused
      }
      return FALSE;
    }
    case TVN_ITEMEXPANDEDW: {
      const auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
      auto* node = reinterpret_cast<FileTreeNode*>(change->itemNew.lParam);
      if (node != nullptr) {
        MainWindowLogic::ShowExpanded(*node, (change->action & kExpandActions) == TVE_EXPAND);
        TVITEMW item{};
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        item.hItem = change->itemNew.hItem;
        item.iImage = node->Icon;
        item.iSelectedImage = node->SelectedIcon;
        TreeView_SetItem(tree_, &item);
      }
      return 0;
    }
    case TVN_BEGINLABELEDITW:
      return FALSE;
    case TVN_ENDLABELEDITW: {
      // A confirmed edit changes the label and nothing else.
      const auto* edit = reinterpret_cast<NMTVDISPINFOW*>(header);
      auto* node = reinterpret_cast<FileTreeNode*>(edit->item.lParam);
      if (edit->item.pszText == nullptr || node == nullptr) return FALSE;
      node->Text = ToUtf8(edit->item.pszText);
      return TRUE;
    }
    default:
      return 0;
  }
}

FileTreeNode* TMainForm::SelectedNode() const {
  const HTREEITEM selected = TreeView_GetSelection(tree_);
  if (selected == nullptr) return nullptr;
  TVITEMW item{};
  item.mask = TVIF_PARAM;
  item.hItem = selected;
  if (!TreeView_GetItem(tree_, &item)) return nullptr;
  return reinterpret_cast<FileTreeNode*>(item.lParam);
}

void TMainForm::InputTrvClick() {
  // Where the pointer is now, as the tree view sees it. The node whose box
  // lies there is toggled and selected: the press may not have selected it.
  TVHITTESTINFO hit{};
  GetCursorPos(&hit.pt);
  ScreenToClient(tree_, &hit.pt);
  if (TreeView_HitTest(tree_, &hit) == nullptr || (hit.flags & TVHT_ONITEMSTATEICON) == 0) return;
  TVITEMW item{};
  item.mask = TVIF_PARAM;
  item.hItem = hit.hItem;
  if (!TreeView_GetItem(tree_, &item)) return;
  if (logic_.ClickStateIcon(reinterpret_cast<FileTreeNode*>(item.lParam)) == nullptr) return;
  TreeView_SelectItem(tree_, hit.hItem);
  ShowNodes(hit.hItem);
}

void TMainForm::ShowNodes(HTREEITEM changed) {
  // Drawn once at the end. Some tree views (Wine's) also measure every
  // shown item again for each item set, which made one tick on a tree of
  // 3,000 forms take minutes: the top items are folded while their items
  // are set, then opened again as they were, with the same selection and
  // the same first item in view. Folding sends no notice and keeps the
  // folders below as they are.
  SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
  const HTREEITEM selected = TreeView_GetSelection(tree_);
  const HTREEITEM first_visible = TreeView_GetFirstVisible(tree_);
  std::vector<HTREEITEM> folded;
  for (HTREEITEM root = TreeView_GetRoot(tree_); root != nullptr; root = TreeView_GetNextSibling(tree_, root)) {
    if ((TreeView_GetItemState(tree_, root, TVIS_EXPANDED) & TVIS_EXPANDED) != 0) {
      folded.push_back(root);
      TreeView_Expand(tree_, root, TVE_COLLAPSE);
    }
  }
  std::vector<HTREEITEM> pending;
  if (changed != nullptr) {
    // A toggle changes the node's subtree and its ancestors, nothing else.
    pending.push_back(changed);
    for (HTREEITEM up = TreeView_GetParent(tree_, changed); up != nullptr; up = TreeView_GetParent(tree_, up)) {
      ShowNode(up);
    }
  } else {
    for (HTREEITEM root = TreeView_GetRoot(tree_); root != nullptr; root = TreeView_GetNextSibling(tree_, root)) {
      pending.push_back(root);
    }
  }
  while (!pending.empty()) {
    const HTREEITEM handle = pending.back();
    pending.pop_back();
    ShowNode(handle);
    for (HTREEITEM child = TreeView_GetChild(tree_, handle); child != nullptr;
         child = TreeView_GetNextSibling(tree_, child)) {
      pending.push_back(child);
    }
  }
  for (HTREEITEM root : folded) TreeView_Expand(tree_, root, TVE_EXPAND);
  if (selected != nullptr && TreeView_GetSelection(tree_) != selected) TreeView_SelectItem(tree_, selected);
  if (first_visible != nullptr) TreeView_Select(tree_, first_visible, TVGN_FIRSTVISIBLE);
  SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(tree_, nullptr, TRUE);
}

void TMainForm::ShowNode(HTREEITEM handle) {
  TVITEMW item{};
  item.mask = TVIF_PARAM;
  item.hItem = handle;
  if (!TreeView_GetItem(tree_, &item)) return;
  const auto* node = reinterpret_cast<const FileTreeNode*>(item.lParam);
  if (node == nullptr) return;
  item.mask = TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  item.state = INDEXTOSTATEIMAGEMASK(node->State > 0 ? node->State : 0);
  item.stateMask = TVIS_STATEIMAGEMASK;
  item.iImage = node->Icon;
  item.iSelectedImage = node->SelectedIcon;
  TreeView_SetItem(tree_, &item);
}

void TMainForm::TreeReplacing() { TreeView_DeleteAllItems(tree_); }

void TMainForm::TreeReplaced() {
  // No exception may leave here (a destructor calls it): a node the view
  // cannot take is reported by OpenBtnClick.
  insert_failed_ = false;
  std::vector<std::pair<const FileTreeNode*, HTREEITEM>> pending;
  const FileTree& tree = logic_.Tree();
  for (auto root = tree.roots.rbegin(); root != tree.roots.rend(); ++root) {
    pending.emplace_back(root->get(), TVI_ROOT);
  }
  std::vector<std::pair<HTREEITEM, bool>> expand;
  while (!pending.empty() && !insert_failed_) {
    const auto [node, parent] = pending.back();
    pending.pop_back();
    const std::wstring text = ToWide(node->Text);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM;
    insert.item.pszText = const_cast<wchar_t*>(text.c_str());
    insert.item.iImage = node->Icon;
    insert.item.iSelectedImage = node->SelectedIcon;
    insert.item.state = INDEXTOSTATEIMAGEMASK(node->State > 0 ? node->State : 0);
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    insert.item.lParam = reinterpret_cast<LPARAM>(node);
    const HTREEITEM item = TreeView_InsertItem(tree_, &insert);
    if (item == nullptr) {
      insert_failed_ = true;
      break;
    }
    if (!node->children.empty()) expand.emplace_back(item, node->Expanded);
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      pending.emplace_back(child->get(), item);
    }
  }
  // The view's own expanding sends no notice: the nodes already say so.
  for (const auto& [item, expanded] : expand) {
    if (expanded) TreeView_Expand(tree_, item, TVE_EXPAND);
  }
  if (!expand.empty()) TreeView_EnsureVisible(tree_, TreeView_GetRoot(tree_));
}

void TMainForm::OpenBtnClick() { OpenTree(PickFolder); }

void TMainForm::OpenFolderAtStart(const std::wstring& folder) {
  Guarded([&] {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      throw std::runtime_error(ToUtf8(folder) + " is not a folder.");
    }
    const std::string path = ToUtf8(folder);
    OpenTree([&path](std::string& picked) {
      picked = path;
      return true;
    });
  });
}

void TMainForm::OpenTree(const FolderPicker& pick_folder) {
  logic_.OpenFolder(pick_folder, *this);
  if (insert_failed_) {
    insert_failed_ = false;
    throw std::runtime_error("Unable to insert an item");
  }
}

namespace {

// Repaints what needs it, and nothing else: a click or a key of the user
// waits in the queue until the run is over, and no command starts inside it.
void RepaintDuringRun() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
    DispatchMessageW(&message);
  }
}

}  // namespace

void TMainForm::ConvBtnClick() {
  ConversionSummary shown;
  {
    // The busy pointer until the run is over, an error's way out included.
    busy_ = true;
    const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    struct Ready {
      TMainForm& form;
      HCURSOR pointer;
      ~Ready() {
        form.busy_ = false;
        SetWindowTextW(form.window_, ToWide(kMainFormLayout.caption).c_str());
        SetCursor(pointer);
      }
    } ready{*this, before};
    RunWaitView wait_view;
    wait_view.waiting = [this](const std::string& path, bool waiting) {
      const std::string caption = kMainFormLayout.caption;
      SetWindowTextW(window_, ToWide(waiting ? WaitingTitle(caption, path) : caption).c_str());
      RepaintDuringRun();
    };
    wait_view.keep_alive = RepaintDuringRun;
    shown = logic_.Convert(SendMessageW(back_ckb_, BM_GETCHECK, 0, 0) == BST_CHECKED, wait_view);
  }
  // Each carriage return ends a line in a message box as it stands.
  ShowSummary(shown.summary, 0);
  if (!shown.loss_note.empty()) ShowSummary(shown.loss_note, MB_ICONINFORMATION);
  if (!shown.converted_but_note.empty()) ShowSummary(shown.converted_but_note, MB_ICONINFORMATION);
  if (!shown.failure_note.empty()) ShowSummary(shown.failure_note, MB_ICONINFORMATION);
  if (!shown.unlisted_note.empty()) ShowSummary(shown.unlisted_note, MB_ICONINFORMATION);
}

void TMainForm::ShowSummary(const std::string& text, UINT icon) {
  ShowBox(window_, text, ApplicationTitle(), MB_OK | icon);
}

void TMainForm::HelpBtnClick() {
  help_done_ = false;
  RunModal(help_, window_, help_done_);
}

void TMainForm::UrlLabelClick() {
  // Whether a browser opens is not looked at.
  ShellExecuteW(window_, L"open", ToWide(kMakerUrl).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace quillgate::winui
