// The rules of the folder picker of Open File: where it opens, what OK does
// with the typed name, the creation of a missing folder, and the drive
// list. The dialog itself is the window's.
#pragma once

#include <string>
#include <vector>

namespace quillgate {

inline constexpr const char kUnableToCreateDirectory[] = "Unable to create directory";

// The question before a missing folder is created: a box with the caption
// "Confirm", a question-mark icon, "&Yes" (the default) and "&No" (also Esc).
inline constexpr const char kConfirmCaption[] = "Confirm";
inline constexpr const char kCreateDirectoryQuestion[] =
    "The specified directory does not exist. Create it?";
inline constexpr const char kConfirmYes[] = "&Yes";
inline constexpr const char kConfirmNo[] = "&No";

// Whether the picker may open at `folder` as given, rather than at the
// working folder: only an absolute path names a place of its own, a relative
// one would only be resolved against the working folder. Whether the folder
// can be shown is the picker's to find out.
//   "/work/sub" -> true;  "made/here" -> false;  "" -> false
bool OpensAtGivenFolder(const std::string& folder);

// Whether OK must ask kCreateDirectoryQuestion first: the name box's text
// (relative to the working folder, which is the folder shown last) names
// no existing folder. "Yes" then closes the picker as confirmed, any other
// answer leaves it open.
//   an existing folder -> false;  a missing one, a file, "" -> true
bool AsksBeforeCreating(const std::string& name_text);

// The end of a confirmed pick: `folder` takes the name box's text
// unchanged, then the folder is created with every missing folder above it
// (ForceDirectories). An empty text raises "Unable to create directory"
// with `folder` already empty.
void ConfirmPickedFolder(std::string& folder, const std::string& name_text);

// Creates `path` and each missing folder above it, parents first, stopping
// silently at the first one that cannot be created. One trailing separator
// is ignored; an existing folder creates nothing.
// Raises std::runtime_error "Unable to create directory" for an empty path.
//   "/tmp/x/y/z" with only /tmp existing -> creates /tmp/x, /tmp/x/y, /tmp/x/y/z
void ForceDirectories(const std::string& path);

// The entries of the drive list from the mount points of a system with one
// root: "/" always (in a container or a chroot it need not be a mount point
// of its own, yet every folder lies below it), then each mount point once,
// sorted.
//   {"/mnt/b", "/boot", "/mnt/b", ""} -> {"/", "/boot", "/mnt/b"}
std::vector<std::string> DriveRoots(const std::vector<std::string>& mount_points);

// The entry of `roots` that holds `folder`: the longest root that is the
// folder itself or lies above it. -1 when none does.
//   ({"/", "/mnt/b"}, "/mnt/b/x") -> 1;  ({"/", "/mnt/b"}, "/mnt/bx") -> 0
int HoldingRoot(const std::vector<std::string>& roots, const std::string& folder);

}  // namespace quillgate
