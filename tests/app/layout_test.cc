// The layout tables: the places and captions every window is built from,
// and the rules that keep a table usable (names, tab order, access letters,
// labels, bounds).
#include "app/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_settings.h"

namespace quillgate {
namespace {

// The tests compare three constant window tables with the values expected of them, then check
// rules that hold for each table. A control's four bounds and its tab order are gathered into one
// value, so a single comparison covers them and a failure prints them together. The main window is
// checked by position, which fixes its creation order, while the other two are looked up by
// control name. The rule test loops over the tables and collects names, tab orders and access
// letters afresh for each window.
struct Place {
  // The rows below fill these by position, so reordering them would silently change what each
  // number means.
  int left, top, width, height, tab_order;
  bool operator==(const Place&) const = default;
};

Place PlaceOf(const ControlLayout& control) {
  return {control.left, control.top, control.width, control.height, control.tab_order};
}

// GoogleTest finds this operator through the type's namespace and uses it in failure messages. The
// picker's NameEdit prints as "8,24 313x20 tab 1".
std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << p.left << "," << p.top << " " << p.width << "x" << p.height << " tab "
             << p.tab_order;
}

TEST(Layout, MainWindow) {
  EXPECT_STREQ("MainForm", kMainFormLayout.name);
  EXPECT_STREQ("Quillgate 1.12 Freeware", kMainFormLayout.caption);
  EXPECT_FALSE(kMainFormLayout.centred);
  EXPECT_EQ(281, kMainFormLayout.left);
  EXPECT_EQ(173, kMainFormLayout.top);
  EXPECT_EQ(632, kMainFormLayout.client_width);
  EXPECT_EQ(366, kMainFormLayout.client_height);
  struct Row {
    const char* name;
    ControlKind kind;
    // A std::string, because the first row joins two constants. It also makes the comparison with
    // the control's caption compare characters, not pointers.
    std::string caption;
    Place place;
  };
  const Row rows[] = {
      {"UrlLabel", ControlKind::kLabel, std::string(kMakerUrl) + "    " + kRightsNotice,
       {8, 337, 471, 18, kNoTabStop}},
      {"OpenBtn", ControlKind::kPushButton, "Open &File", {526, 41, 80, 25, 0}},
      {"ConvBtn", ControlKind::kPushButton, "&Convert", {526, 111, 80, 25, 1}},
      {"BackCkb", ControlKind::kCheckBox, "Keep Backup", {526, 189, 85, 17, 2}},
      {"HelpBtn", ControlKind::kPushButton, "&Help", {526, 251, 80, 25, 3}},
      {"InputTrv", ControlKind::kTreeView, "", {8, 8, 500, 320, 4}},
  };
  // This has to stop the test on a mismatch, because the loop indexes the table by row number and
  // would read past the end of a shorter one.
  ASSERT_EQ(std::size(rows), kMainFormLayout.controls.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ControlLayout& control = kMainFormLayout.controls[i];  // in creation order
    EXPECT_STREQ(rows[i].name, control.name);
    EXPECT_EQ(rows[i].kind, control.kind) << rows[i].name;
    EXPECT_EQ(rows[i].caption, control.caption) << rows[i].name;
    EXPECT_EQ(rows[i].place, PlaceOf(control)) << rows[i].name;
  }
}

TEST(Layout, HelpWindow) {
  EXPECT_STREQ("Help", kHelpDlgLayout.caption);
  EXPECT_EQ(467, kHelpDlgLayout.left);
  EXPECT_EQ(181, kHelpDlgLayout.top);
  EXPECT_EQ(331, kHelpDlgLayout.client_width);
  EXPECT_EQ(350, kHelpDlgLayout.client_height);
  ASSERT_EQ(1u, kHelpDlgLayout.controls.size());
  EXPECT_EQ(ControlKind::kMemo, kHelpDlgLayout.Control("HelpMemo").kind);
  // The memo fills the whole client area, 331 by 350, so a change to the window's size needs the
  // same change here.
  EXPECT_EQ((Place{0, 0, 331, 350, 0}), PlaceOf(kHelpDlgLayout.Control("HelpMemo")));
}

TEST(Layout, FolderPicker) {
  EXPECT_STREQ("Select Directory", kSelectDirLayout.caption);
  EXPECT_TRUE(kSelectDirLayout.centred);
  EXPECT_EQ(424, kSelectDirLayout.client_width);
  EXPECT_EQ(255, kSelectDirLayout.client_height);
  struct Row {
    const char* name;
    const char* caption;
    Place place;
    const char* labels;
  };
  // The labels have zero width and height, so only their origin is fixed. The last column names
  // the control that a label belongs to, and is null for the rest.
  const Row rows[] = {
      {"NameLabel", "Directory &Name:", {8, 8, 0, 0, kNoTabStop}, "NameEdit"},
      {"NameEdit", "", {8, 24, 313, 20, 1}, nullptr},
      {"DirectoryLabel", "&Directories:", {8, 56, 0, 0, kNoTabStop}, "DirectoryList"},
      {"DirectoryList", "", {8, 72, 213, 138, 0}, nullptr},
      {"FileLabel", "&Files: (*.*)", {232, 56, 0, 0, kNoTabStop}, "FileList"},
      {"FileList", "", {232, 72, 185, 93, 6}, nullptr},
      {"DriveLabel", "D&rives:", {232, 176, 0, 0, kNoTabStop}, "DriveList"},
      {"DriveList", "", {232, 192, 185, 19, 2}, nullptr},
      {"NetworkButton", "Ne&twork...", {8, 224, 77, 27, 3}, nullptr},
      {"OkButton", "OK", {256, 224, 77, 27, 4}, nullptr},
      {"CancelButton", "Cancel", {340, 224, 77, 27, 5}, nullptr},
  };
  // With equal counts, finding each distinct row name below also shows that the table has no
  // further controls. The order of the controls is not checked here.
  ASSERT_EQ(std::size(rows), kSelectDirLayout.controls.size());
  for (const Row& row : rows) {
    const ControlLayout& control = kSelectDirLayout.Control(row.name);
    EXPECT_STREQ(row.caption, control.caption) << row.name;
    EXPECT_EQ(row.place, PlaceOf(control)) << row.name;
    // EXPECT_STREQ takes two null pointers as equal and a null against a text as different, so
    // rows without a label need no case of their own.
    EXPECT_STREQ(row.labels, control.labels) << row.name;
    EXPECT_EQ(std::string(row.name) == "NetworkButton", control.where_offered) << row.name;
  }
}

TEST(Layout, EveryTableHoldsTogether) {
  for (const WindowLayout* window : {&kMainFormLayout, &kHelpDlgLayout, &kSelectDirLayout}) {
    std::set<std::string> names;
    std::vector<int> tab_orders;
    std::set<char> access_letters;
    for (const ControlLayout& control : window->controls) {
      const std::string what = std::string(window->name) + "." + control.name;
      // The second member of insert's result is false when the name is already in the set. Names
      // must be unique because controls are looked up by them.
      EXPECT_TRUE(names.insert(control.name).second) << what << " twice";
      if (control.tab_order != kNoTabStop) tab_orders.push_back(control.tab_order);
      // This works both ways: a label must have no tab stop, and any other kind must have one.
      EXPECT_EQ(control.kind == ControlKind::kLabel, control.tab_order == kNoTabStop) << what;
      // Inside the client area.
      EXPECT_GE(control.left, 0) << what;
      EXPECT_GE(control.top, 0) << what;
      // Touching the edge is allowed: the help memo ends at 0 + 331, exactly the client width.
      EXPECT_LE(control.left + control.width, window->client_width) << what;
      EXPECT_LE(control.top + control.height, window->client_height) << what;
      // At most one access letter, and no letter twice in a window.
      const std::string caption = control.caption;
      const std::size_t amp = caption.find('&');
      if (amp != std::string::npos) {
        // An ampersand at the end of a caption has no letter after it, so the test stops before
        // reading one.
        ASSERT_LT(amp + 1, caption.size()) << what;
        EXPECT_EQ(std::string::npos, caption.find('&', amp + 1)) << what;
        // Letters are compared in lower case, so "&File" and "&file" would clash. In the picker,
        // "D&rives:" gives r, which keeps it apart from the d of "&Directories:".
        const char letter = static_cast<char>(std::tolower(caption[amp + 1]));
        EXPECT_TRUE(access_letters.insert(letter).second) << what << ": " << letter;
      }
      if (control.labels != nullptr) {
        EXPECT_EQ(ControlKind::kLabel, control.kind) << what;
        // Control throws for an unknown name, so this catches a label that points to a control
        // missing from its own window.
        EXPECT_NO_THROW(window->Control(control.labels)) << what;
      }
    }
    // The tab order runs 0, 1, 2, ... without gaps.
    std::sort(tab_orders.begin(), tab_orders.end());
    // After sorting, each value must equal its index. The picker's 1, 0, 6, 2, 3, 4, 5 becomes 0
    // to 6, while a gap or a duplicate would put some value off its index.
    for (std::size_t i = 0; i < tab_orders.size(); ++i) {
      EXPECT_EQ(static_cast<int>(i), tab_orders[i]) << window->name;
    }
  }
}

TEST(Layout, AControlNotInTheTableIsAnError) {
  // HelpMemo is a real name, but in the help window's table, so this also shows that a lookup
  // stays within one window.
  EXPECT_THROW(kMainFormLayout.Control("HelpMemo"), std::out_of_range);
}

TEST(Layout, LooksOfTheWindows) {
  EXPECT_STREQ("MS Sans Serif", kWindowFont.family);
  EXPECT_EQ(11, kWindowFont.pixel_height);
  EXPECT_STREQ("Arial", kUrlFont.family);
  EXPECT_EQ(16, kUrlFont.pixel_height);
  EXPECT_TRUE(kUrlFont.bold && kUrlFont.italic);
  EXPECT_STREQ("Vrinda", kHelpFont.family);
  EXPECT_EQ(17, kHelpFont.pixel_height);
  EXPECT_EQ(0, kLinkColour.red + kLinkColour.green);
  EXPECT_EQ(255, kLinkColour.blue);
  EXPECT_EQ(255, kLinkHoverColour.red);
  EXPECT_EQ(0, kLinkHoverColour.green + kLinkHoverColour.blue);
  EXPECT_EQ(19, kTreeIndent);
  EXPECT_EQ(16, kIconSize);
}

}  // namespace
}  // namespace quillgate
