// Names made safe for a terminal: each control character and each byte
// that is no part of valid UTF-8 escaped as `ls -b` escapes it, every
// printable character, Chinese, Japanese and Korean among them, as it is.
#include "platform/escaped_name.h"

#include <gtest/gtest.h>

#include <string>

namespace quillgate {
namespace {

TEST(EscapedName, Table) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"Form1.dfm", "Form1.dfm"},
      {"src/My Form.dfm", "src/My Form.dfm"},
      {"", ""},
      // ESC: an escape sequence would colour or rewrite the terminal.
      {"\x1b[31mred.dfm", "\\033[31mred.dfm"},
      {"a\nb.dfm", "a\\nb.dfm"},
      {"a\tb.dfm", "a\\tb.dfm"},
      {"a\rb.dfm", "a\\rb.dfm"},
      {"\a\b\v\f", "\\a\\b\\v\\f"},
      {std::string("K\0x", 3), "K\\000x"},
      {"a\x7f" "b", "a\\177b"},
      {"\x01\x1f", "\\001\\037"},
      // Invalid UTF-8: a lone byte of a code page, a cut character, an
      // overlong form, a surrogate, a code point beyond U+10FFFF.
      {"bad\xff.dfm", "bad\\377.dfm"},
      {"\x90\xdd.dfm", "\\220\\335.dfm"},
      {"\xe8\xa8", "\\350\\250"},
      {"\xc0\xaf", "\\300\\257"},
      {"\xed\xa0\x80", "\\355\\240\\200"},
      {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
      // C1 controls in UTF-8 (U+009B is CSI on some terminals).
      {"a\xc2\x9b" "2J", "a\\302\\2332J"},
      // Printable characters beyond ASCII stay as they are.
      {"設定画面.dfm", "設定画面.dfm"},
      {"中文.dfm", "中文.dfm"},
      {"한국어.dfm", "한국어.dfm"},
      {"Форма.dfm", "Форма.dfm"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
#ifdef _WIN32
      {"C:\\src\\a.dfm", "C:\\src\\a.dfm"},
#else
      // A backslash is escaped too, so that "a\\nb" cannot pass for "a\nb".
      {"a\\nb.dfm", "a\\\\nb.dfm"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    EXPECT_EQ(c.shown, EscapedName(c.name));
  }
}

}  // namespace
}  // namespace quillgate
