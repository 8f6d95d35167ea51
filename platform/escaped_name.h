// A name, or any text read from a disk or a form, made safe to show on a
// terminal: a name may hold an escape sequence or a line feed that would
// otherwise rewrite what the user sees. Printable characters, Chinese,
// Japanese and Korean among them, stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace quillgate {

// `text` with each control character (C0, DEL, and the C1 range
// U+0080..U+009F, which some terminals obey), each byte that is no part of
// valid UTF-8 and, on Linux, each backslash written as a C escape, as
// `ls -b` writes them: \a \b \t \n \v \f \r \\ and \ooo (three octal
// digits) for the rest. On Windows a backslash is a folder separator and
// stays.
//   EscapedName("a\nb.dfm")      -> "a\\nb.dfm"
//   EscapedName("\x1b[31mx.dfm") -> "\\033[31mx.dfm"
//   EscapedName("\xff.dfm")      -> "\\377.dfm"
//   EscapedName("設定.dfm")       -> "設定.dfm"
std::string EscapedName(std::string_view text);

}  // namespace quillgate
