// File services: the moves, deletions, attributes and listings that
// converting a file in place and scanning a folder rely on. Linux's are
// POSIX calls; Windows's (platform/win/) keep the same contracts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillgate {

// A file's identity, size and owners, wide enough for every system's: on
// Windows the device is the volume's serial number and the inode the file
// index; the mode holds 0444 for a read-only file and 0666 otherwise.
using DeviceId = std::uint64_t;
using InodeId = std::uint64_t;
using FileMode = std::uint32_t;
using UserId = std::uint32_t;
using GroupId = std::uint32_t;

// What the scan needs to know of a path.
struct PathAttributes {
  bool is_folder = false;
  // The path itself is a symbolic link; is_folder then tells its target.
  bool is_link = false;
  bool is_regular_file = false;
  // A named pipe (FIFO), or a descriptor of a pipe.
  bool is_pipe = false;
  DeviceId device = 0;
  InodeId inode = 0;
  std::int64_t size = 0;
  FileMode mode = 0;  // the permission bits, set-id and sticky bits included
  UserId owner = 0;
  GroupId group = 0;
  // Nanoseconds since the epoch: the last change of the contents, and of
  // the contents or the attributes (a rename counts).
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool SameFile(const PathAttributes& other) const {
    return device == other.device && inode == other.inode;
  }
  // The same file, and nothing written to it since `other` was read, as far
  // as the system tells.
  bool SameContents(const PathAttributes& other) const {
    return SameFile(other) && size == other.size && modified_ns == other.modified_ns;
  }
};

// The attributes of `path`, following a final symbolic link to tell what it
// leads to but reporting that it is one. Empty when they cannot be read (no
// such path, a dangling link, no permission); then `*failure`, when given,
// receives the system's reason.
std::optional<PathAttributes> ReadPathAttributes(const std::string& path,
                                                 std::string* failure = nullptr);

// Whether something answers to `path` as a name: a file, a folder, or a
// link, one that leads nowhere too, which MoveFileNoReplace will not
// replace either. False when the system cannot tell; a move there then
// fails with the system's reason.
bool NameInUse(const std::string& path);

// A file name as the system compares names, so that two names that answer
// to one file give one key: Linux's names are the names themselves; Windows
// finds a name in any letter case, and the key is the name in capitals.
//   Linux: "Main.bindfm" -> "Main.bindfm";  Windows: "Main.bindfm" -> "MAIN.BINDFM"
std::string FileNameKey(std::string_view name);

// Moves `from` to `to` in place, keeping contents, mode and times, and never
// replacing anything: fails when a file, folder or link named `to` exists.
// Uses renameat2(RENAME_NOREPLACE), or link and unlink on file systems that
// lack it. A failure changes neither name. Gives whether the move happened.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// The fallback of MoveFileNoReplace: a hard link under `to` (which fails when
// `to` exists), then `from` unlinked; undone when the unlink fails.
bool MoveFileByLink(const std::string& from, const std::string& to);

// Puts `from` in the place of `to` in one step, replacing `to`. Used only to
// put a backup back over a partial output this process created; gives false,
// changing nothing, when `to` is no longer the file (device, inode) given.
bool MoveFileOver(const std::string& from, const std::string& to, DeviceId to_device,
                  InodeId to_inode);

// Deletes a file (unlink); gives whether it went. Callers that have nothing
// to undo may pass over a failure.
bool DeleteFile(const std::string& path);

// What a folder listing tells of an entry without reading its attributes.
enum class EntryKind { kUnknown, kFile, kFolder };

struct FolderEntry {
  std::string name;
  // kFile: a regular file; kFolder: a folder, not a link to one; kUnknown:
  // anything else (links among them), to be asked with ReadPathAttributes.
  EntryKind kind = EntryKind::kUnknown;
};

// The entries of a folder in the order the file system returns them, hidden
// ones included, without "." and "..". When the folder cannot be listed, or
// the listing breaks off, `*failure` (when given) receives the system's
// reason; the entries read until then are given.
std::vector<FolderEntry> ListFolder(const std::string& path, std::string* failure = nullptr);

// Removes the folder `path` when it is empty; gives whether it went.
bool RemoveEmptyFolder(const std::string& path);

// Creates the folder `path` and every missing folder above it; true when it
// is a folder afterwards. Stops at the first that cannot be created, leaving
// those made before it.
//   "/tmp/a/b/c" with only /tmp there -> makes a, a/b, a/b/c
bool CreateFolderChain(std::string path);

// The process's current working folder; empty when it cannot be told (it
// was removed, say).
std::string CurrentWorkingFolder();

// The attributes of an open descriptor (fstat); empty when unknown.
std::optional<PathAttributes> ReadDescriptorAttributes(int fd);

// Makes sure that the names changed in each of `folders` (a file moved or
// created there) are on disk, so that after a power cut they are found
// under those names. Gives, for each folder, the system's reason when that
// could not be made sure, else nothing. Linux flushes each folder's entries
// (fsync of the folder), several at once. Windows has nothing left to do:
// every move there is made write-through, and returns only once it is on
// disk; the system documents no flush of a folder.
std::vector<std::string> SyncFolderEntries(const std::vector<std::string>& folders);

// How many files the process may hold open at once, after raising its own
// limit as far as the system lets it: on Windows, the size of the C
// runtime's table of descriptors, one of which each open FileStream holds.
std::size_t RaiseOpenFileLimit();

// Flushes each open file or folder to the disk, several at once (fsync; a
// file's contents and what reading them needs only, with
// `contents_only`): the file system then writes one journal commit for
// many files where one after the other would wait for one commit each, and
// no other program's unwritten data is waited for. Gives, for each, the
// system's reason when it could not be flushed, else nothing.
std::vector<std::string> SyncFiles(const std::vector<int>& fds, bool contents_only);

// Flushes the contents of the files just written, open in `fds`, as
// SyncFiles(fds, true) does, and gives the same per-file reasons. Where one
// flush of a whole file system reports the write errors of all its files
// (syncfs on Linux 5.8 and later, on ext4, XFS, Btrfs or F2FS) and other
// programs hold little unwritten data that it would wait for as well, each
// file system is flushed once instead, then the disk's cache; should that
// fail, the files are flushed one by one to tell which failed. The files
// must have been opened before their contents were written, and be given
// in the order they were opened: the first of each file system hears of the
// errors of all opened after it, and must not have been given to an earlier
// call (which took the news of the errors until then). Files flushed by an
// earlier call may follow the new ones, for `*whole_system`. Windows
// flushes one by one.
// `*whole_system`, when given, tells for each file whether its whole file
// system was flushed: then every name changed in it before the call is on
// disk as well.
std::vector<std::string> SyncFileContents(const std::vector<int>& fds,
                                          std::vector<bool>* whole_system = nullptr);

// What joins a folder's path and an entry's name into the entry's path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The folder part of a path: "/p/a.dfm" -> "/p"; "a.dfm" -> "."; "/a" -> "/".
// On Windows a root keeps its separator, and the roots of \\?\ and UNC
// paths are whole: C:\a.dfm -> C:\;  C:a.dfm -> C:;  \\?\C:\a.dfm -> \\?\C:\;
// \\srv\share\a.dfm -> \\srv\share\.
std::string FolderOf(const std::string& path);

// The entry name of a path, what follows its last "/": "/p/a.dfm" ->
// "a.dfm". The kernel ends a name at every "/", so no double-byte rule
// applies. On Windows "\" and a drive's ":" end a name too.
std::string_view NameOf(std::string_view path);

// The path of the entry `name` of `folder`, for the names a search finds.
// Linux joins with "/". Windows joins with the separator the folder was
// typed with last ("\" where it has none, and always in a \\?\ path, which
// the system takes literally), and a bare drive (Q:, the current folder
// there) with none:
//   "/p", "a.dfm" -> "/p/a.dfm"
//   Windows: Z:\p -> Z:\p\a.dfm;  p/q -> p/q/a.dfm;  Q: -> Q:a.dfm;  Z:\ -> Z:\a.dfm
std::string JoinPath(const std::string& folder, std::string_view name);

// `path` with its last name as the folder holds it, when it names a file.
// Windows finds a name in any letter case, and a text put in place under
// the name as typed would keep that case for good. Linux's names have one
// case: the path as it is.
//   Windows, with p\Form1.DFM on disk: p\FORM1.dfm -> p\Form1.DFM
std::string WithFileNameAsStored(const std::string& path);

// The system's reason for the last failed call (strerror(errno); on Windows
// the system's message for GetLastError()).
std::string LastErrorText();

}  // namespace quillgate
