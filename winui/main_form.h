// The main window "MainForm" and the help window "HelpDlg" on the Windows
// API: a thin view of MainWindowLogic. The tree view shows the logic's
// FileTree, each item's lParam pointing at its FileTreeNode.
#pragma once

#include "winui/win_app.h"

#include "app/main_window_logic.h"

namespace quillgate::winui {

// The window classes, for tests that look for the windows.
inline constexpr wchar_t kApplicationClass[] = L"QuillgateApplication";
inline constexpr wchar_t kMainFormClass[] = L"QuillgateMainForm";
inline constexpr wchar_t kHelpDlgClass[] = L"QuillgateHelpDlg";

// Control ids of the main window, in the order of its layout table.
enum MainFormId : int {
  kUrlLabelId = 100,
  kOpenBtnId,
  kConvBtnId,
  kBackCkbId,
  kHelpBtnId,
  kInputTrvId,
};
inline constexpr int kHelpMemoId = 100;

class TMainForm : public TreeShapeListener {
 public:
  // Creates the hidden application window (its task bar entry, titled
  // ApplicationTitle), the main window and the hidden help window.
  TMainForm();
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Shows the main window with the focus on OpenBtn, with the tree of
  // `folder` when one is given (as Open File shows a picked folder's; an
  // error box when it is no folder), and runs the messages until it
  // closes; the exit code.
  int Run(const std::wstring& folder = {});

  void TreeReplacing() override;
  void TreeReplaced() override;

 private:
  static LRESULT CALLBACK ApplicationProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK MainProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK HelpProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK UrlLabelProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT CALLBACK TreeProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnTreeNotify(NMHDR* header);
  void CreateControls();
  void ApplyDpi(int dpi);
  void MakeImageLists();

  void OpenBtnClick();
  void OpenTree(const FolderPicker& pick_folder);
  void OpenFolderAtStart(const std::wstring& folder);
  void ConvBtnClick();
  void HelpBtnClick();
  void UrlLabelClick();
  void InputTrvClick();

  FileTreeNode* SelectedNode() const;
  // Sets the state icon and node icon of every item from its node, or of
  // `changed` with its subtree and its ancestors when one is given, and
  // repaints the tree once.
  void ShowNodes(HTREEITEM changed = nullptr);
  void ShowNode(HTREEITEM handle);
  void ShowSummary(const std::string& text, UINT icon);

  MainWindowLogic logic_;
  HWND application_ = nullptr;
  HWND window_ = nullptr;
  HWND help_ = nullptr;
  HWND help_memo_ = nullptr;
  HWND url_label_ = nullptr;
  HWND tree_ = nullptr;
  HWND back_ckb_ = nullptr;
  HFONT window_font_ = nullptr;
  HFONT url_font_ = nullptr;
  HFONT help_font_ = nullptr;
  HIMAGELIST class_iml_ = nullptr;
  HIMAGELIST state_iml_ = nullptr;
  HBRUSH face_brush_ = nullptr;
  bool busy_ = false;  // a conversion run is at work
  bool url_hover_ = false;
  bool help_done_ = true;
  bool insert_failed_ = false;
  int dpi_ = 96;
};

}  // namespace quillgate::winui
