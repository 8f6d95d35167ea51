// Text forms read back into values: the notation that the text form writer
// writes and that the IDEs write, given as the binary form stream that
// holds the same values, so that one writer serves forms of either kind.
//
// The notation, as far as this reader takes it:
//
//   object Form1: TForm1            "object", "inherited" or "inline", then
//     Left = 8                      "Name: TClass" or "TClass", then " [n]"
//     Font.Name = 'Tahoma'          for a child position; properties (dotted
//     Caption = 'It'#39's'#$263A    names), child objects, "end".
//     Hint =                        Values: integers (signed, "$" hex),
//       'a long string, broken' +   floats with "E" exponents and the
//       ' over lines'               suffixes s (single), c (currency, in
//     Ratio = 2.5                   ten-thousandths), d (date); INF, -INF
//     Align = alClient              and NAN; identifiers (dotted); strings
//     Anchors = [akLeft, akTop]     of quoted pieces ('' for an apostrophe)
//     Items.Strings = (             and #n codes (decimal or #$hex, UTF-16
//       'one'                       units up to 65535, so that a character
//       'two')                      beyond U+FFFF is a pair), joined by "+"
//     Data = {0102FF}               across lines; sets; lists; collections
//     Columns = <                   of items with an optional order value;
//       item [3]                    binary data in hexadecimal over any
//         Width = 10                number of lines.
//       end>
//   end
//
// A #n code is the Unicode character n whatever the file's encoding; literal
// characters are in the file's encoding: UTF-8 after a byte-order mark, the
// ANSI code page otherwise. Lines may end in CR LF or LF.
//
// The values go out as the IDEs store them: the smallest integer kind; a
// string in 8 bits when it holds only literal bytes of an ANSI text, or
// when every character fits the code page, else in UTF-16; names and
// identifiers in the code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillgate {

enum class TextFileEncoding { kAnsi, kUtf8 };

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Whether `head`, the first bytes of a file, begin a text form: after an
// optional UTF-8 byte-order mark and blanks, "object", "inherited" or
// "inline" in any letter case, then a blank.
bool IsTextFormHeader(std::string_view head);

// How the reader gives a string that holds characters beyond ASCII and
// beyond the literal bytes of an ANSI text.
enum class StringKinds {
  // As a form file stores it: 8 bits in the code page when every character
  // fits, else UTF-16.
  kSmallest,
  // In UTF-16, for a writer that converts it once, into whatever it writes.
  kUnicode,
};

// A string value where the text holds it, for a rewrite that changes only
// strings. Everything from `lead` to `end` is the value's: from just after
// the "=" of its property, or just after the list element before it (or
// the list's "("), to just after its last piece.
struct TextString {
  std::size_t lead = 0;
  std::size_t begin = 0;  // its first piece
  std::size_t end = 0;
  int depth = 0;  // the writer's depth for the value: one more than its object's, per list
  bool list_element = false;
  // It holds a #n code of a printable character other than the apostrophe,
  // which a rewrite can write as the character itself.
  bool printable_codes = false;
  bool wide = false;    // the value is `units`, else `bytes`
  std::string bytes;    // in the code page, or ASCII
  std::u16string units;
};

// What a text form is besides its values.
struct TextFormInfo {
  TextFileEncoding encoding = TextFileEncoding::kAnsi;
  std::size_t body = 0;     // where the text begins, after a byte-order mark
  std::string line_end;     // its first line end, "\r\n" or "\n"; "\r\n" when it has none
  std::size_t lost_characters = 0;  // of names in UTF-8 that the code page cannot hold
};

// Reads the whole text form `text` and appends to `binary` the binary form
// stream that holds its values, from the signature "TPF0" on. Only blanks
// may follow the last "end". Raises EParserError for a text that does not
// follow the notation or goes beyond what a form can hold, naming the line
// and column; `binary` then holds what was read before.
TextFormInfo ReadTextForm(std::string_view text, std::string& binary,
                          StringKinds kinds = StringKinds::kSmallest,
                          std::vector<TextString>* strings = nullptr);

// Strings longer than this many bytes (or code units) are refused: no form
// holds one, and a hostile text could otherwise take any amount of memory.
inline constexpr std::size_t kMaxTextString = std::size_t{16} << 20;

}  // namespace quillgate
