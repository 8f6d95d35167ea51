// Two forms compared as a text form holds their values: what counts as the
// same value, and how the first difference is named.
#include "conversion/form_compare.h"

#include <optional>
#include <string>

#include "conversion/form_conversion.h"
#include "core/test_support.h"
#include "platform/code_page.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

using testing::Hex;
using testing::ShortString;

// Two zero bytes close the root object: the first ends its properties, the second its children, so
// both are there even when the lists are empty. Whatever is passed in `children` must bring its
// own two end bytes, or it would use up the root's.
std::string Stream(std::string_view properties, std::string_view children = "") {
  return "TPF0" + ShortString("TForm1") + ShortString("Form1") + std::string(properties) +
         std::string(1, '\0') + std::string(children) + std::string(1, '\0');
}

// Without an encoding the strings are compared as the current code page holds them, so a test sets
// the page before it calls this.
std::optional<FormDifference> Compare(const std::string& a, const std::string& b,
                                      TextEncoding encoding = TextEncoding::kAnsi) {
  MemoryViewStream sa(a);
  MemoryViewStream sb(b);
  return CompareFormStreams(sa, sb, encoding);
}

TEST(FormCompare, ValuesThatTheTextCannotTellApartAreTheSame) {
  SetCodePage(1252);
  struct Case {
    const char* what;
    const char* a;  // a property's value, tag first
    const char* b;
  };
  // The bytes after the tag are little-endian. In the second row the extended has mantissa
  // C000000000000000 and exponent 4002, which is 1.5 * 2^3 = 12, the same as the one-byte integer
  // 0C. The two dates differ only in their lowest byte, DC against D9, too little to show in 15
  // digits.
  const Case cases[] = {
      {"integer sizes", "02 0C", "04 0C 00 00 00"},
      {"an integer and a float that prints as it", "05 00 00 00 00 00 00 00 C0 02 40", "02 0C"},
      {"zero and negative zero", "05 00 00 00 00 00 00 00 00 00 80", "02 00"},
      {"a subnormal extended prints as zero", "05 01 00 00 00 00 00 00 00 00 00", "02 00"},
      {"a date of 17 digits and its 15-digit text",
       "11 DC 80 F6 3D 96 D2 E5 40", "11 D9 80 F6 3D 96 D2 E5 40"},
      {"string kinds", "06 02 48 69", "12 02 00 00 00 48 00 69 00"},
      {"a closest fit in the code page", "12 01 00 00 00 00 01", "06 01 41"},
      {"True as a name and as a tag", "07 04 54 72 75 65", "09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both values stand under the same property of the same form, so a difference can come only
    // from the value.
    EXPECT_EQ(std::nullopt, Compare(Stream(ShortString("P") + Hex(c.a)), Stream(ShortString("P") + Hex(c.b))));
  }
}

TEST(FormCompare, NamesTheFirstDifferenceAndWhereItIs) {
  SetCodePage(1252);
  // Panel1 holds Left = 8; its two zero bytes end its own properties and children, not those of
  // Form1.
  const std::string child = ShortString("TPanel") + ShortString("Panel1") + ShortString("Left") +
                            Hex("02 08") + std::string(2, '\0');
  struct Case {
    std::string a;
    std::string b;
    const char* expected;
  };
  // The value of the first stream is named first. A missing property is reported on its object, as
  // there is no counterpart to name. List items count from zero: in Items the "a" entries agree
  // and "b" against "c" is [1]. Strings and binary data are only said to differ, without their
  // contents.
  const Case cases[] = {
      {Stream(ShortString("Left") + Hex("02 08")), Stream(ShortString("Left") + Hex("02 09")),
       "Form1.Left: the value differs (8 and 9)"},
      {Stream(ShortString("Caption") + Hex("06 02 48 69")), Stream(ShortString("Caption") + Hex("06 02 48 6A")),
       "Form1.Caption: the string differs"},
      {Stream(ShortString("Left") + Hex("02 08")), Stream(""), "Form1: a property is missing"},
      {Stream(ShortString("Left") + Hex("02 08")), Stream(ShortString("Top") + Hex("02 08")),
       "Form1.Left: another property stands here (Top)"},
      {Stream("", child), Stream("", ShortString("TPanel") + ShortString("Panel1") + ShortString("Left") + Hex("02 07") + std::string(2, '\0')),
       "Form1.Panel1.Left: the value differs (8 and 7)"},
      {Stream(ShortString("Items") + Hex("01 06 01 61 06 01 62 00")),
       Stream(ShortString("Items") + Hex("01 06 01 61 06 01 63 00")), "Form1.Items[1]: the string differs"},
      {Stream(ShortString("Data") + Hex("0A 02 00 00 00 01 02")), Stream(ShortString("Data") + Hex("0A 02 00 00 00 01 03")),
       "Form1.Data: the binary data differs"},
      // The smallest normal extended prints just below itself and reads
      // back as a subnormal, which prints as 0.
      {Stream(ShortString("R") + Hex("05 00 00 00 00 00 00 00 80 01 00")),
       Stream(ShortString("R") + Hex("05 6D DA FF FF FF FF FF 7F 00 00")),
       "Form1.R: the value differs (3.36210314311209E-4932 and 0)"},
      {Stream(ShortString("P") + Hex("06 01 61")), Stream(ShortString("P") + Hex("0B 00")),
       "Form1.P: the kind of value differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::optional<FormDifference> difference = Compare(c.a, c.b);
    // Text() needs a difference to read, so a case that finds none must end the test here.
    ASSERT_TRUE(difference.has_value());
    EXPECT_EQ(c.expected, difference->Text());
  }
}

TEST(FormCompare, ComparesStringsByTheirCharactersInUtf8) {
  SetCodePage(1252);
  // U+0100 is "A" in code page 1252, a closest fit: the same there, not in UTF-8.
  const std::string wide = Stream(ShortString("P") + Hex("12 01 00 00 00 00 01"));
  // 41 is the single byte "A", the one that U+0100 turns into under the page set above.
  const std::string ansi = Stream(ShortString("P") + Hex("06 01 41"));
  EXPECT_EQ(std::nullopt, Compare(wide, ansi, TextEncoding::kAnsi));
  // The code page is still 1252 here; only the encoding argument changes the result.
  EXPECT_TRUE(Compare(wide, ansi, TextEncoding::kUtf8).has_value());
}

}  // namespace
}  // namespace quillgate
