// The code page a form was made for, as its fonts tell it: a Chinese form's
// Font.Charset is GB2312_CHARSET, made for code page 936. A form converted
// in another code page keeps its 8-bit strings' bytes but reads them as the
// wrong characters, and long strings may be broken between the two bytes of
// a character; the command line warns of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillgate {

// The ANSI code page of a font character set, by name or number, as a text
// form writes it; none for the sets that name no code page (DEFAULT_CHARSET,
// SYMBOL_CHARSET, OEM_CHARSET, MAC_CHARSET) and for ANSI_CHARSET, which
// forms of every language carry.
//   CodePageOfCharset("GB2312_CHARSET") -> 936
//   CodePageOfCharset("128")            -> 932 (SHIFTJIS_CHARSET)
//   CodePageOfCharset("DEFAULT_CHARSET") -> none
std::optional<int> CodePageOfCharset(std::string_view value);

// A property of a text form that names a character set: "Font.Charset",
// "TitleFont.Charset", "Charset", its value and that value's code page.
struct FormCharset {
  std::string property;
  std::string value;
  int code_page = 0;
};

// Reads a text form as it is written, piece by piece, and keeps the first
// property ending in "Charset" whose character set is made for another code
// page than `code_page`.
class CharsetWatch {
 public:
  explicit CharsetWatch(int code_page) : code_page_(code_page) {}

  void Feed(std::string_view text);

  // The first such property, once the text has been fed whole.
  const std::optional<FormCharset>& Mismatch() const { return mismatch_; }

 private:
  void TakeLine(std::string_view line);

  int code_page_;
  std::string line_;  // the line that the last piece cut
  std::optional<FormCharset> mismatch_;
};

// "its Font.Charset is GB2312_CHARSET, made for code page 936".
std::string CharsetText(const FormCharset& charset);

}  // namespace quillgate
