// The layout of the windows: each window's caption, place and client size,
// and each control's name, kind, caption, bounds and tab order, in pixels of
// a 96-dpi screen; with the fonts, colours and tree settings they use. A
// window of any toolkit builds itself from these tables, so that all of
// them look and tab alike.
#pragma once

#include <span>
#include <string_view>

namespace quillgate {

inline constexpr const char kMainCaption[] = "Quillgate 1.12 Freeware";

enum class ControlKind {
  kLabel,       // sizes itself to its text
  kPushButton,
  kCheckBox,
  kTreeView,
  kMemo,        // multi-line text box
  kEdit,        // one-line text box
  kListBox,
  kComboBox,    // drop-down list
};

// The tab order of a control that the Tab key passes over.
inline constexpr int kNoTabStop = -1;

struct ControlLayout {
  const char* name;
  ControlKind kind;
  // UTF-8, "&" before the access letter ("Open &File": Alt+F); "" for none.
  const char* caption;
  // Within the client area. A label's width and height are those of the
  // text it was laid out for, 0 where only its place is given.
  int left;
  int top;
  int width;
  int height;
  int tab_order;  // from 0 up, or kNoTabStop
  // For a label: the control that its access letter moves the focus to.
  const char* labels = nullptr;
  // Made only where the system offers what it opens (a dialog for
  // connecting network drives).
  bool where_offered = false;
};

struct WindowLayout {
  const char* name;
  const char* caption;
  // Centred on the screen, or with its outer top-left corner at (left, top).
  bool centred;
  int left;
  int top;
  // Fixed: the windows cannot be resized.
  int client_width;
  int client_height;
  // In the order in which they are created.
  std::span<const ControlLayout> controls;

  // The control named `name`; raises std::out_of_range for none.
  //   kMainFormLayout.Control("OpenBtn") -> {"OpenBtn", kPushButton, "Open &File", 526, 41, 80, 25, 0}
  const ControlLayout& Control(std::string_view name) const;
};

// MainForm: UrlLabel, OpenBtn, ConvBtn, BackCkb, HelpBtn, InputTrv.
extern const WindowLayout kMainFormLayout;
// HelpDlg: HelpMemo, filling the window.
extern const WindowLayout kHelpDlgLayout;
// The folder picker "Select Directory".
extern const WindowLayout kSelectDirLayout;

struct FontSetting {
  const char* family;
  int pixel_height;  // of a character, on a 96-dpi screen
  bool bold;
  bool italic;
};

// The windows and their controls, in the system's window-text colour.
inline constexpr FontSetting kWindowFont{"MS Sans Serif", 11, false, false};
// UrlLabel.
inline constexpr FontSetting kUrlFont{"Arial", 16, true, true};
// HelpMemo, in black.
inline constexpr FontSetting kHelpFont{"Vrinda", 17, false, false};

struct RgbColour {
  int red;
  int green;
  int blue;
};

// UrlLabel's text: blue, and red while the pointer moves over it.
inline constexpr RgbColour kLinkColour{0, 0, 255};
inline constexpr RgbColour kLinkHoverColour{255, 0, 0};

// InputTrv: each level indented by this much; node and state icons of
// kIconSize x kIconSize.
inline constexpr int kTreeIndent = 19;
inline constexpr int kIconSize = 16;

}  // namespace quillgate
