// The encoding of the strings and names in a text form.
#pragma once

namespace quillgate {

enum class TextEncoding {
  // The process's ANSI code page: the text form as it is stored on disk.
  kAnsi,
  // UTF-8, a view for terminals, diffs and review tools: wide and UTF-8
  // strings are written as they are, 8-bit strings and names are decoded
  // from the ANSI code page, and long strings break only between whole
  // characters.
  kUtf8,
  // The UTF-8 text form file that IDEs read: kUtf8's characters, after a
  // byte-order mark, and an apostrophe inside a piece written twice ('')
  // instead of as a code, so that only control characters remain codes.
  kUtf8Form,
};

inline bool IsUtf8(TextEncoding encoding) { return encoding != TextEncoding::kAnsi; }

}  // namespace quillgate
