// Text towards the Windows API and back: the rest of the program keeps paths
// and messages in UTF-8, the system takes and gives UTF-16.
#pragma once

#include <windows.h>
// windows.h makes DeleteFile a macro for DeleteFileW; ours is a function of
// file_services.h.
#undef DeleteFile

#include <string>
#include <string_view>

namespace quillgate::win {

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring ToWide(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view wide);

// A UTF-8 path as the system's file calls take it: as it is while it is
// short; a longer one made whole (GetFullPathNameW, which resolves a drive's
// current folder, "." and ".." and "/") behind the \\?\ prefix, which lifts
// the limit of MAX_PATH characters whatever the system's settings.
//   C:\p\a.dfm -> C:\p\a.dfm;  a 300-character C:\p\... -> \\?\C:\p\...
std::wstring ToSystemPath(std::string_view utf8);

// The system's reason for `error`, in UTF-8 and on one line:
//   ERROR_FILE_NOT_FOUND -> "The system cannot find the file specified."
std::string SystemMessage(DWORD error);

// The errno that stands for `error`, so that callers on both systems tell
// the same cases apart: a name that is not there (ENOENT), a lock another
// handle holds (EWOULDBLOCK), a name taken (EEXIST), no access (EACCES), a
// file held open against us (EBUSY); anything else is EIO.
int ErrnoOf(DWORD error);

}  // namespace quillgate::win
