// The names a conversion gives the files beside a form: its backup and the
// hidden file its text is written to.
#pragma once

#include <string>

namespace quillgate {

inline constexpr const char kBackupExtension[] = ".bindfm";
// The backup of a text form that is rewritten or made binary: it holds
// text, and its name says so.
inline constexpr const char kTextBackupExtension[] = ".txtdfm";
inline constexpr const char kFormFileExtension[] = ".dfm";

// `path` with its extension replaced, or `extension` appended when it has
// none. The extension starts at the last "." after the last "/"; a "." that
// is the second byte of a double-byte character (IsTrailByte) does not
// count. Every "/" ends a folder name, as it does for the kernel, so the
// backup always lies beside the file.
//   "/p/Form1.dfm"  -> "/p/Form1.bindfm"
//   "/My.Forms/Main" -> "/My.Forms/Main.bindfm"
//   "/p/Main."      -> "/p/Main.bindfm"
//   "/p/.dfm"       -> "/p/.bindfm"
std::string ReplaceExtension(const std::string& path, const std::string& extension);

// The start of the name of the hidden file that holds the text of `path`
// while it is written: ".<name>.quillgate-", followed by six random
// characters, beside it. It carries the form's name in its letter case, so
// that an interrupted conversion can be undone under the same name.
//   "/p/F05.DFM" -> "/p/.F05.DFM.quillgate-"
std::string TemporaryTextPrefix(const std::string& path);

// True for a name that TemporaryTextPrefix gives: ".X.quillgate-" followed
// by six characters.
bool IsTemporaryTextName(const std::string& name);

// The form name that a hidden text's name carries: ".F05.DFM.quillgate-a1b2c3"
// -> "F05.DFM". Empty when the name is no hidden text's, or when the form's
// name was too long to be carried whole.
std::string FormNameOfTemporary(const std::string& name);

}  // namespace quillgate
