#include "platform/ansi_to_utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

using testing::Hex;

TEST(AppendUtf16AsUtf8Test, Table) {
  struct Case {
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {std::u16string(u"A\0b", 3), Hex("41 00 62")},
      {u"\u00E9", Hex("C3 A9")},
      {u"\u4E2D", Hex("E4 B8 AD")},
      {u"\uFFFF", Hex("EF BF BF")},
      {u"\U0001F600", Hex("F0 9F 98 80")},
      // Half a surrogate pair says nothing: U+FFFD in its place.
      {u"\xD83D" "a", Hex("EF BF BD 61")},
      {u"\xDE00", Hex("EF BF BD")},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    AppendUtf16AsUtf8(c.units.data(), c.units.size(), out);
    EXPECT_EQ("x" + c.utf8, out);
  }
}

TEST(AnsiToUtf8Test, DecodesTheCodePageInForce) {
  struct Case {
    int code_page;
    std::string ansi;
    std::string utf8;
  } cases[] = {
      {1252, "caf\xE9", "caf" + Hex("C3 A9")},
      {1252, Hex("80"), Hex("E2 82 AC")},  // the euro sign
      {1251, Hex("C6"), Hex("D0 96")},
      {936, Hex("D6 D0 CE C4 41"), Hex("E4 B8 AD E6 96 87 41")},
      // In 932 the second byte of a character may be ASCII: 83 41 is U+30A2.
      {932, Hex("61 83 41 82 A0"), Hex("61 E3 82 A2 E3 81 82")},
      {949, Hex("B0 A1"), Hex("EA B0 80")},
      // Control characters are the same in every code page.
      {932, Hex("1A 1C 7F"), Hex("1A 1C 7F")},
  };
  for (const Case& c : cases) {
    SetCodePage(c.code_page);
    AnsiToUtf8 decoder;
    std::string out;
    decoder.Append(c.ansi, out);
    EXPECT_EQ(c.utf8, out) << c.code_page;
  }
  SetCodePage(1252);
}

TEST(AnsiToUtf8Test, WholeCharactersKeepsALastLeadByteBack) {
  SetCodePage(936);
  AnsiToUtf8 decoder;
  EXPECT_EQ(0u, decoder.WholeCharacters(""));
  EXPECT_EQ(2u, decoder.WholeCharacters(Hex("D6 D0")));
  EXPECT_EQ(2u, decoder.WholeCharacters(Hex("D6 D0 CE")));
  EXPECT_EQ(3u, decoder.WholeCharacters(Hex("41 D6 D0")));
  // D0 D6 D0: a character, then a lead byte alone.
  EXPECT_EQ(2u, decoder.WholeCharacters(Hex("D0 D6 D0")));
  SetCodePage(1252);
  AnsiToUtf8 western;
  EXPECT_EQ(3u, western.WholeCharacters(Hex("D6 D0 CE")));
}

}  // namespace
}  // namespace quillgate
