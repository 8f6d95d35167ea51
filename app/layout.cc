/*
 * Defines the windows as constant tables, one row per control, which the WindowLayout objects
 * refer to through spans. The tables have static storage, so those spans stay valid for the whole
 * run. Control looks a row up by name within one window.
 */
#include "app/layout.h"

#include <stdexcept>
#include <string>

#include "app/app_settings.h"

namespace quillgate {
namespace {

using enum ControlKind;

// Rows are positional: name, kind, caption, left, top, width, height, tab order.
constexpr ControlLayout kMainFormControls[] = {
    {"UrlLabel", kLabel, kUrlLabelText, 8, 337, 471, 18, kNoTabStop},
    {"OpenBtn", kPushButton, "Open &File", 526, 41, 80, 25, 0},
    {"ConvBtn", kPushButton, "&Convert", 526, 111, 80, 25, 1},
    // No access letter.
    {"BackCkb", kCheckBox, "Keep Backup", 526, 189, 85, 17, 2},
    {"HelpBtn", kPushButton, "&Help", 526, 251, 80, 25, 3},
    {"InputTrv", kTreeView, "", 8, 8, 500, 320, 4},
};

constexpr ControlLayout kHelpDlgControls[] = {
    {"HelpMemo", kMemo, "", 0, 0, 331, 350, 0},
};

// Row order is creation order and is independent of the tab order: FileList stands third but is
// reached last, at 6. The final string of a label row must match a control's name in this table.
constexpr ControlLayout kSelectDirControls[] = {
    {"DirectoryList", kListBox, "", 8, 72, 213, 138, 0},
    {"NameEdit", kEdit, "", 8, 24, 313, 20, 1},
    {"FileList", kListBox, "", 232, 72, 185, 93, 6},
    {"DriveList", kComboBox, "", 232, 192, 185, 19, 2},
    {"NetworkButton", kPushButton, "Ne&twork...", 8, 224, 77, 27, 3, nullptr, true},
    {"OkButton", kPushButton, "OK", 256, 224, 77, 27, 4},
    {"CancelButton", kPushButton, "Cancel", 340, 224, 77, 27, 5},
    {"NameLabel", kLabel, "Directory &Name:", 8, 8, 0, 0, kNoTabStop, "NameEdit"},
    {"DirectoryLabel", kLabel, "&Directories:", 8, 56, 0, 0, kNoTabStop, "DirectoryList"},
    {"FileLabel", kLabel, "&Files: (*.*)", 232, 56, 0, 0, kNoTabStop, "FileList"},
    {"DriveLabel", kLabel, "D&rives:", 232, 176, 0, 0, kNoTabStop, "DriveList"},
};

}  // namespace

const WindowLayout kMainFormLayout{"MainForm", kMainCaption, false, 281, 173, 632, 366,
                                   kMainFormControls};
const WindowLayout kHelpDlgLayout{"HelpDlg", "Help", false, 467, 181, 331, 350, kHelpDlgControls};
// Centred, so the two zeros are not a position.
const WindowLayout kSelectDirLayout{"SelectDirectory", "Select Directory", true, 0, 0, 424, 255,
                                    kSelectDirControls};

const ControlLayout& WindowLayout::Control(std::string_view name) const {
  for (const ControlLayout& control : controls) {
    // Compares the characters, not the pointers, and is case-sensitive.
    if (name == control.name) return control;
  }
  throw std::out_of_range("no control " + std::string(name) + " in " + this->name);
}

}  // namespace quillgate
