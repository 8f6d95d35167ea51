// The folder picker of Open File, "Select Directory", on the Windows API:
// a modal window of its own with the name box, the folder list, the file
// list and the drive list, following folder_picker_rules.h.
#pragma once

#include <string>

namespace quillgate::winui {

inline constexpr wchar_t kSelectDirClass[] = L"QuillgateSelectDirectory";

// Control ids: OK and Cancel are the dialog manager's, so that Enter and
// Esc press them.
enum SelectDirId : int {
  kDirectoryListId = 200,
  kNameEditId,
  kFileListId,
  kDriveListId,
  kNetworkButtonId,
};

// A FolderPicker: opens at `folder` (the working folder when that cannot be
// shown); each folder shown becomes the working folder. True on a confirmed
// pick, `folder` then holding the name box's text, the folder created (see
// ConfirmPickedFolder, which may raise); false on Cancel.
bool PickFolder(std::string& folder);

}  // namespace quillgate::winui
