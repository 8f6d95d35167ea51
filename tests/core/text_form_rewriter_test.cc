// A text form rewritten in place: only the strings with codes of printable
// characters change, at the writer's breaks and indentation, with the
// file's own line ends; a change of encoding changes the bytes of the rest,
// not its characters.
#include "conversion/text_form_rewriter.h"

#include <string>

#include "core/test_support.h"
#include "platform/code_page.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

// One rewrite of `before` for `target`, with the bytes and the count of lost characters it must
// give.
struct Case {
  const char* what;
  int code_page;
  FormTarget target;
  // Both texts are raw bytes: the same character is \xCE\xC4 in code page 936 and \xE6\x96\x87 in
  // UTF-8.
  std::string before;
  std::string after;
  std::size_t lost;
};

// The cases also fix what must stay: the zeros of 0008, the line ends of the input, and #13, which
// is a control code and not a printable character.
TEST(TextFormRewriter, ChangesOnlyStringsWithCodes) {
  const std::string bom(kUtf8ByteOrderMark);
  const std::string long_codes = [] {
    std::string codes;
    for (int i = 0; i < 70; ++i) codes += "#25991";
    return codes;
  }();
  // The same 70 characters as `long_codes`, at two bytes each in code page 936: 140 bytes. The
  // expected text cuts them at 64 and 128, which gives lines of 32, 32 and 6 characters; an odd
  // offset would split a character.
  const std::string long_chinese = [] {
    std::string text;
    for (int i = 0; i < 70; ++i) text += "\xCE\xC4";
    return text;
  }();
  const Case cases[] = {
      {"codes become characters; numbers as the IDE wrote them, LF kept", 936, FormTarget::kAnsi,
       "object F: T\n  Left = 0008\n  Caption = #25991#26412\nend\n",
       "object F: T\n  Left = 0008\n  Caption = '\xCE\xC4\xB1\xBE'\nend\n", 0},
      {"a string without codes stays, '' included", 936, FormTarget::kAnsi,
       "object F: T\r\n  Caption = 'It''s'#13\r\nend\r\n", "object F: T\r\n  Caption = 'It''s'#13\r\nend\r\n", 0},
      {"a long string goes on lines of its own, broken between characters", 936, FormTarget::kAnsi,
       "object F: T\r\n  Hint = " + long_codes + "\r\nend\r\n",
       "object F: T\r\n  Hint = \r\n    '" + long_chinese.substr(0, 64) + "' +\r\n    '" +
           long_chinese.substr(64, 64) + "' +\r\n    '" + long_chinese.substr(128) + "'\r\nend\r\n",
       0},
      {"list elements, one written anew", 936, FormTarget::kAnsi,
       "object F: T\n  Items.Strings = (\n    'a'\n    #25991)\nend\n",
       "object F: T\n  Items.Strings = (\n    'a'\n    '\xCE\xC4')\nend\n", 0},
      {"UTF-8: a byte-order mark, the rest transcoded", 936, FormTarget::kUtf8,
       "object F: T\r\n  Caption = '\xCE\xC4'#26412\r\n  Hint = '\xCE\xC4'\r\nend\r\n",
       bom + "object F: T\r\n  Caption = '\xE6\x96\x87\xE6\x9C\xAC'\r\n  Hint = '\xE6\x96\x87'\r\nend\r\n", 0},
      {"UTF-8 to ANSI: the mark goes", 1252, FormTarget::kAnsi,
       bom + "object F: T\r\n  Caption = 'caf\xC3\xA9'\r\nend\r\n", "object F: T\r\n  Caption = 'caf\xE9'\r\nend\r\n", 0},
      {"a character the code page lacks is lost, and counted", 1252, FormTarget::kAnsi,
       "object F: T\r\n  Caption = #25991'x'\r\nend\r\n", "object F: T\r\n  Caption = '?x'\r\nend\r\n", 1},
      {"already as the target writes it: the same text", 1252, FormTarget::kAnsi,
       "object F: T\r\n  Caption = 'x'\r\nend\r\n", "object F: T\r\n  Caption = 'x'\r\nend\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // RewriteTextForm is not passed a code page, so each case has to set its own before the call.
    SetCodePage(c.code_page);
    const RewrittenText rewritten = RewriteTextForm(c.before, c.target);
    EXPECT_EQ(c.after, rewritten.text);
    EXPECT_EQ(c.lost, rewritten.lost_characters);
    // Derived from the two texts, so a case that expects identical bytes also demands that no
    // change is reported, while a change of encoding alone counts as one.
    EXPECT_EQ(c.before != c.after, rewritten.changed);
  }
  // Leaves 1252 behind for later tests, whichever case comes last in the table.
  SetCodePage(1252);
}

TEST(TextFormRewriter, RefusesWhatItCannotRead) {
  SetCodePage(1252);
  EXPECT_THROW_MSG(RewriteTextForm("object F: T\n  A = ?\nend", FormTarget::kAnsi), EParserError,
                   "Syntax error on line 2, column 7: value expected, not '?'");
}

}  // namespace
}  // namespace quillgate
