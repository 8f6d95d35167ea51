// The text form reader: the notation it takes (as the values a form stream
// holds, byte for byte), what it refuses and where, and the round trip of
// generated forms through the text and back.
#include "conversion/text_form_reader.h"

#include <string>
#include <vector>

#include "conversion/form_conversion.h"
#include "conversion/text_form_writer.h"
#include "core/test_support.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "testing/form_builder.h"
#include "testing/form_generator.h"

namespace quillgate {
namespace {

using testing::Crlf;
using testing::Hex;
using testing::ShortString;

// The stream of "object F: T" holding `property`, as the reader gives it.
std::string Values(std::string_view text, StringKinds kinds = StringKinds::kSmallest) {
  std::string values;
  ReadTextForm(text, values, kinds);
  return values;
}
std::string FormWith(std::string_view properties) {
  return "TPF0" + ShortString("T") + ShortString("F") + std::string(properties) +
         std::string(2, '\0');
}

struct ValueCase {
  const char* text;      // the property line(s) after "object F: T\n"
  const char* expected;  // the property record: name and value, in hexadecimal
};

TEST(TextFormReader, GivesEachValueAsAFormStoresIt) {
  SetCodePage(1252);
  const ValueCase cases[] = {
      // The smallest integer kind, decimal or "$" hexadecimal, signed.
      {"A = 8", "01 41 02 08"},
      {"A = -128", "01 41 02 80"},
      {"A = 128", "01 41 03 80 00"},
      {"A = -32769", "01 41 04 FF 7F FF FF"},
      {"A = 2147483648", "01 41 13 00 00 00 80 00 00 00 00"},
      {"A = -9223372036854775808", "01 41 13 00 00 00 00 00 00 00 80"},
      {"A = $FF", "01 41 03 FF 00"},
      {"A = -$10", "01 41 02 F0"},
      // Floats: extended, and the suffixes of single, currency and date.
      {"A = 2.5", "01 41 05 00 00 00 00 00 00 00 A0 00 40"},
      {"A = 1.5s", "01 41 0F 00 00 C0 3F"},
      {"A = 15000c", "01 41 10 98 3A 00 00 00 00 00 00"},
      {"A = 36526.5d", "01 41 11 00 00 00 00 D0 D5 E1 40"},
      {"A = 1E3", "01 41 05 00 00 00 00 00 00 00 FA 08 40"},
      {"A = -0.5E-1", "01 41 05 CD CC CC CC CC CC CC CC FA BF"},
      {"A = INF", "01 41 05 00 00 00 00 00 00 00 80 FF 7F"},
      {"A = -INFd", "01 41 11 00 00 00 00 00 00 F0 FF"},
      // An integer too long for 64 bits is a float.
      {"A = 18446744073709551616", "01 41 05 00 00 00 00 00 00 00 80 3F 40"},
      // Identifiers, dotted; True, False, nil and Null in any letter case.
      {"A = alClient", "01 41 07 08 61 6C 43 6C 69 65 6E 74"},
      {"A = Form2.Button1", "01 41 07 0D 46 6F 72 6D 32 2E 42 75 74 74 6F 6E 31"},
      {"A = true", "01 41 09"},
      {"A = False", "01 41 08"},
      {"A = nil", "01 41 0D"},
      {"A = Null", "01 41 00"},
      // A dotted property name.
      {"Font.Name = 'X'", "09 46 6F 6E 74 2E 4E 61 6D 65 06 01 58"},
      // Strings: pieces, '' and #n codes joined, "+" across lines; 8 bits
      // while every code is ASCII or the code page holds it.
      {"A = 'It''s'#13#10'ok'", "01 41 06 08 49 74 27 73 0D 0A 6F 6B"},
      {"A = 'a' +\n    'b'#$41", "01 41 06 03 61 62 41"},
      {"A = #233", "01 41 06 01 E9"},
      {"A = ''", "01 41 06 00"},
      // A character the code page lacks keeps the string in UTF-16; a pair
      // of codes is a character beyond U+FFFF.
      {"A = #20013", "01 41 12 01 00 00 00 2D 4E"},
      {"A = #55357#56832", "01 41 12 02 00 00 00 3D D8 00 DE"},
      // Sets, lists, collections with and without the order value, binary
      // data over lines.
      {"A = [akLeft, akTop]", "01 41 0B 06 61 6B 4C 65 66 74 05 61 6B 54 6F 70 00"},
      {"A = []", "01 41 0B 00"},
      {"A = (\n    'one'\n    2)", "01 41 01 06 03 6F 6E 65 02 02 00"},
      {"A = (\n    Null)", "01 41 01 07 04 4E 75 6C 6C 00"},
      {"A = <\n    item [3]\n      W = 10\n    end\n    item\n    end>",
       "01 41 0E 02 03 01 01 57 02 0A 00 01 00 00"},
      {"A = {\n    0102\n    FF}", "01 41 0A 03 00 00 00 01 02 FF"},
      {"A = {}", "01 41 0A 00 00 00 00"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormWith(Hex(c.expected)), Values("object F: T\n  " + std::string(c.text) + "\nend\n"));
  }
}

TEST(TextFormReader, ReadsHeadersOfEveryKind) {
  SetCodePage(1252);
  // object, inherited, inline; with and without a name; with a child position.
  EXPECT_EQ("TPF0" + ShortString("TBox") + ShortString("") + std::string(2, '\0'),
            Values("object TBox\nend"));
  EXPECT_EQ("TPF0" + Hex("F3 02 02") + ShortString("TC") + ShortString("C") + std::string(2, '\0'),
            Values("inherited C: TC [2]\nend"));
  EXPECT_EQ("TPF0" + Hex("F4") + ShortString("TC") + ShortString("C") +
                Hex("00 F1") + ShortString("TD") + ShortString("D") + std::string(3, '\0'),
            Values("INLINE C: TC\n  inherited D: TD\n  end\nend"));
}

// A class name's length byte of F0 or more would read as an object's
// prefix, and an empty one as the end of the children: both get a prefix.
TEST(TextFormReader, AClassNameThatWouldReadAsAPrefixGetsOne) {
  SetCodePage(1252);
  const std::string long_class(240, 'C');
  EXPECT_EQ("TPF0" + Hex("F0") + ShortString(long_class) + ShortString("") + std::string(2, '\0'),
            Values("object " + long_class + "\nend"));
  EXPECT_EQ("TPF0" + ShortString("T") + ShortString("F") + Hex("00 F0") + ShortString("") +
                ShortString("") + std::string(3, '\0'),
            Values("object F: T\n  object \n  end\nend"));
  MemoryStream text;
  const std::string stream = Values("object " + long_class + "\nend");
  const std::string file = BinaryFormHeader(stream) + stream;
  MemoryViewStream binary(file);
  ConvertBinaryForm(binary, text);
  EXPECT_EQ(Crlf("object " + long_class + "\nend\n"), text.Bytes());
}

TEST(TextFormReader, TakesUtf8AfterAByteOrderMarkAndLfLineEnds) {
  SetCodePage(936);
  // Literal characters in UTF-8; 中 fits code page 936, so 8 bits.
  const std::string text = std::string(kUtf8ByteOrderMark) + "object F: T\n  A = '\xE4\xB8\xAD'\nend\n";
  std::string values;
  const TextFormInfo info = ReadTextForm(text, values);
  EXPECT_EQ(TextFileEncoding::kUtf8, info.encoding);
  EXPECT_EQ("\n", info.line_end);
  EXPECT_EQ(FormWith(Hex("01 41 06 02 D6 D0")), values);
  // In the ANSI code page the bytes are the code page's.
  EXPECT_EQ(FormWith(Hex("01 41 06 02 D6 D0")), Values("object F: T\r\n  A = '\xD6\xD0'\r\nend\r\n"));
  // With kUnicode, what is not ASCII stays UTF-16.
  EXPECT_EQ(FormWith(Hex("01 41 12 01 00 00 00 2D 4E")),
            Values(std::string(kUtf8ByteOrderMark) + "object F: T\n  A = '\xE4\xB8\xAD'\nend\n",
                   StringKinds::kUnicode));
  SetCodePage(1252);
}

TEST(TextFormReader, NamesTheLineAndColumnOfWhatItRefuses) {
  SetCodePage(1252);
  struct ErrorCase {
    std::string text;
    const char* message;
  };
  const std::string deep = [] {
    std::string t = "object F: T\n  A = ";
    t += std::string(2000, '(');
    return t;
  }();
  const ErrorCase cases[] = {
      {"", "Syntax error on line 1, column 1: 'object', 'inherited' or 'inline' expected"},
      {"hello", "Syntax error on line 1, column 1: 'object', 'inherited' or 'inline' expected"},
      {"object F: T\n  A 8\nend", "Syntax error on line 2, column 5: '=' expected"},
      {"object F: T\n  A = 'abc\nend", "Syntax error on line 2, column 7: unterminated string"},
      {"object F: T\n  A = #70000\nend", "Syntax error on line 2, column 7: character code beyond 65535"},
      {"object F: T\n  A = 'a' +\n  B = 1\nend", "Syntax error on line 3, column 3: string expected after '+'"},
      {"object F: T\n  A = {ABC}\nend", "Syntax error on line 2, column 11: odd number of hexadecimal digits"},
      {"object F: T\n  A = {0G}\nend", "Syntax error on line 2, column 9: hexadecimal digit expected"},
      {"object F: T\n  A = 12px\nend", "Syntax error on line 2, column 7: invalid number"},
      {"object F: T\n  A = 99999999999999999999c\nend",
       "Syntax error on line 2, column 7: number out of range for a currency"},
      {"object F: T\n  A = 1E5000\nend", "Syntax error on line 2, column 7: number out of range"},
      {"object F: T\n  A = [a b]\nend", "Syntax error on line 2, column 10: ',' or ']' expected"},
      {"object F: T\n  A = <\n    thing\n  >\nend", "Syntax error on line 3, column 10: 'item' or '>' expected"},
      {"object F: T\n  A = 1\n", "Syntax error on line 3, column 1: 'end' expected"},
      {"object F: T\nend\nobject G: T\nend", "Syntax error on line 3, column 1: end of file expected after the last 'end'"},
      {"object F: T\n  A = ?\nend", "Syntax error on line 2, column 7: value expected, not '?'"},
      {"\xFF\xFEo\0b", "Syntax error on line 1, column 1: UTF-16 text is not read; save the form in UTF-8 or in its code page"},
      // The column counts characters: two for "中文" in UTF-8.
      {std::string(kUtf8ByteOrderMark) + "object F: T\n  A = '\xE4\xB8\xAD\xE6\x96\x87' ?\nend",
       "Syntax error on line 2, column 12: property name expected"},
      {std::string(kUtf8ByteOrderMark) + "object F: T\n  A = 'a\xC3'\nend", "Syntax error on line 2, column 9: invalid UTF-8"},
      {deep, "Syntax error on line 2, column 1030: nesting too deep"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::string values;
    EXPECT_THROW_MSG(ReadTextForm(c.text, values), EParserError, c.message);
  }
}

TEST(TextFormReader, RefusesAStringBeyondItsBound) {
  std::string text = "object F: T\n  A = '" + std::string(kMaxTextString + 1, 'a') + "'\nend\n";
  std::string values;
  EXPECT_THROW_MSG(ReadTextForm(text, values), EParserError,
                   "Syntax error on line 2, column 7: string too long");
}

// The writer's text of a whole binary form file, in `encoding`.
std::string TextOf(const std::string& binary, FormTarget target) {
  MemoryViewStream input(binary);
  MemoryStream output;
  ConvertBinaryFormTo(input, output, target);
  return output.Bytes();
}

// Binary to text, text to binary, and binary to text again give the same
// text, in both text targets, for generated forms of every kind.
TEST(TextFormReader, RoundTripOfGeneratedFormsGivesTheSameText) {
  struct Corpus {
    FormCorpus corpus;
    int code_page;
  };
  for (const Corpus& c : {Corpus{FormCorpus::kTypical, 1252}, Corpus{FormCorpus::kStringHeavy, 936},
                          Corpus{FormCorpus::kStringHeavy, 932}, Corpus{FormCorpus::kFloatHeavy, 1252}}) {
    SetCodePage(c.code_page);
    for (FormTarget target : {FormTarget::kAnsi, FormTarget::kUtf8}) {
      for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(std::string(TargetName(target)) + " seed " + std::to_string(seed));
        const std::string first = TextOf(GenerateBinaryForm(c.corpus, 60000, seed), target);
        MemoryStream binary;
        ConvertTextForm(first, binary, FormTarget::kBinary);
        EXPECT_EQ(first, TextOf(binary.Bytes(), target));
      }
    }
  }
  SetCodePage(1252);
}

}  // namespace
}  // namespace quillgate
