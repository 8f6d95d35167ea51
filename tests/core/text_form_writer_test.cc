#include "conversion/text_form_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/test_support.h"
#include "platform/code_page.h"
#include "platform/decimal_separator.h"
#include "platform/errors.h"
#include "testing/form_builder.h"
#include "testing/worked_example.h"

namespace quillgate {
namespace {

using testing::Crlf;
using testing::FormStream;
using testing::Hex;
using testing::Int32Bytes;
using testing::LongString;
using testing::Property;
using testing::ResourceHeader;
using testing::ShortString;
using testing::WorkedExampleStream;
using testing::WorkedExampleText;

// A stream with one object "TBox" named `name` holding the given property
// records (name and value bytes), no children.
std::string FormWithProperties(std::string_view properties, std::string_view name = "Box") {
  return FormStream("TBox", name, properties);
}

struct Converted {
  std::string text;
  std::string error;  // message, empty on success
};

Converted Convert(const std::string& stream) {
  MemoryStream input(stream);
  MemoryStream output;
  Converted result;
  try {
    ConvertFormStream(input, output);
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  result.text = output.Bytes();
  return result;
}

// Converts a form whose only property "D" has the given value bytes.
std::string ValueText(std::string_view value) {
  Converted c = Convert(FormWithProperties(Property("D", value)));
  EXPECT_EQ("", c.error);
  return c.text;
}

std::string Repeat(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

std::string Wrap(std::string_view property_lines) {
  return Crlf("object Box: TBox\n" + std::string(property_lines) + "end\n");
}

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCodePage(1252); }
  void TearDown() override { SetCodePage(1252); }
};

TEST_F(WriterTest, WorkedExample) {
  Converted c = Convert(WorkedExampleStream());
  EXPECT_EQ("", c.error);
  EXPECT_EQ(WorkedExampleText(), c.text);
}

TEST_F(WriterTest, WorkedExampleBehindResourceHeaderWithTrailingBytes) {
  for (const std::string& name : {std::string(), std::string("DIALOG1"), std::string(76, 'N')}) {
    std::string file =
        ResourceHeader(name, 0x100) + WorkedExampleStream() + "trailing bytes are never read";
    MemoryStream input(file);
    MemoryStream output;
    ConvertBinaryForm(input, output);
    EXPECT_EQ(WorkedExampleText(), output.Bytes()) << "name length " << name.size();
  }
}

TEST_F(WriterTest, StringLineSplitting) {
  const std::string a64(64, 'a');
  EXPECT_EQ(Wrap("  D = '" + a64 + "'\n"), ValueText("\x06" + ShortString(a64)));

  EXPECT_EQ(Wrap("  D = \n    '" + a64 + "' +\n    'b'\n"), ValueText("\x06" + ShortString(a64 + "b")));

  // 60 a, an apostrophe, 10 b, CR LF, 80 c: lines of 64, 64 and 25 bytes.
  std::string s = std::string(60, 'a') + "'" + std::string(10, 'b') + "\r\n" + std::string(80, 'c');
  EXPECT_EQ(Wrap("  D = \n"
                 "    '" + std::string(60, 'a') + "'#39'bbb' +\n"
                 "    'bbbbbbb'#13#10'" + std::string(55, 'c') + "' +\n"
                 "    '" + std::string(25, 'c') + "'\n"),
            ValueText(LongString(s)));

  // As a list element the string starts below a line of indentation alone.
  EXPECT_EQ(Wrap("  D = (\n    \n      '" + a64 + "' +\n      'b')\n"),
            ValueText("\x01" + LongString(a64 + "b") + std::string(1, '\0')));
}

TEST_F(WriterTest, ControlBytesAndApostrophes) {
  EXPECT_EQ(Wrap("  D = #0'x'#39#39'y'#31\n"), ValueText(LongString(std::string("\0x''y\x1F", 6))));
  EXPECT_EQ(Wrap("  D = '\xE9t\xE9'\n"), ValueText(LongString("\xE9t\xE9")));
}

TEST_F(WriterTest, DoubleByteCharacterNeverSplit) {
  std::string s = std::string(63, 'a') + "\x82\xA0" + "b";
  std::string controls = std::string(63, '\x01') + "\x82\xA0";
  std::string codes;
  for (int i = 0; i < 63; ++i) codes += "#1";

  SetCodePage(932);
  EXPECT_EQ(Wrap("  D = \n    '" + std::string(63, 'a') + "' +\n    '\x82\xA0" "b'\n"), ValueText(LongString(s)));
  EXPECT_EQ(Wrap("  D = \n    " + codes + "'' +\n    '\x82\xA0'\n"), ValueText(LongString(controls)));
  // A control byte after a lead byte still counts as its trail byte; a NUL never does.
  EXPECT_EQ(Wrap("  D = \n    '" + std::string(63, 'a') + "' +\n    '\x82'#10'b'\n"),
            ValueText(LongString(std::string(63, 'a') + "\x82\n" "b")));
  EXPECT_EQ(Wrap("  D = \n    '" + std::string(63, 'a') + "\x82' +\n    #0'b'\n"),
            ValueText(LongString(std::string(63, 'a') + std::string("\x82\0" "b", 3))));

  SetCodePage(1252);  // no lead bytes: the line ends after the byte 82
  EXPECT_EQ(Wrap("  D = \n    '" + std::string(63, 'a') + "\x82' +\n    '\xA0" "b'\n"), ValueText(LongString(s)));
}

TEST_F(WriterTest, EmptyValues) {
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {"06 00", "''"},         {"0C 00 00 00 00", "''"}, {"12 00 00 00 00", "''"},
      {"01 00", "()"},         {"0B 00", "[]"},          {"0E 00", "<>"},
      {"0A 00 00 00 00", "{}"}, {"0A FF FF FF FF", "{}"}, {"00", "Null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wrap(std::string("  D = ") + c.text + "\n"), ValueText(Hex(c.value))) << c.value;
  }
}

TEST_F(WriterTest, BinaryLines) {
  auto binary = [](int n) {
    std::string data;
    for (int i = 0; i < n; ++i) data.push_back(static_cast<char>(i));
    return "\x0A" + Int32Bytes(n) + data;
  };
  auto digits = [](int from, int to) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (int i = from; i < to; ++i) text += std::string{kHex[i >> 4], kHex[i & 15]};
    return text;
  };
  EXPECT_EQ(Wrap("  D = {" + digits(0, 31) + "}\n"), ValueText(binary(31)));
  EXPECT_EQ(Wrap("  D = {\n    " + digits(0, 32) + "}\n"), ValueText(binary(32)));
  EXPECT_EQ(Wrap("  D = {\n    " + digits(0, 32) + "\n    " + digits(32, 64) + "\n    " + digits(64, 70) + "}\n"),
            ValueText(binary(70)));
}

TEST_F(WriterTest, ObjectHeaders) {
  struct Case {
    const char* prefix;
    const char* header;
  } cases[] = {
      {"", "object Box: TBox"},
      {"F1", "inherited Box: TBox"},
      {"F4", "inline Box: TBox"},
      {"F5", "inherited Box: TBox"},
      {"F2 03 2C 01", "object Box: TBox [300]"},
      {"F8", "object Box: TBox"},
      {"F6 02 FF", "inline Box: TBox [-1]"},
  };
  for (const Case& c : cases) {
    Converted r = Convert("TPF0" + Hex(c.prefix) + ShortString("TBox") + ShortString("Box") + std::string(2, '\0'));
    EXPECT_EQ(Crlf(std::string(c.header) + "\nend\n"), r.text) << c.prefix;
  }
  EXPECT_EQ(Crlf("object TBox\nend\n"), Convert(FormWithProperties("", "")).text);
}

// Common values are taken whole from the reader's buffer when it holds
// them, else value by value through refills: the text must not depend on
// where the buffer's end falls.
TEST_F(WriterTest, ValuesReadTheSameWhereverTheBufferEnds) {
  std::string values;
  std::string expected;
  auto add = [&](std::string_view value, std::string_view text) {
    values += Property("V", value);
    expected += "  V = " + std::string(text) + "\r\n";
  };
  add(Hex("02 00"), "0");
  add(Hex("02 FF"), "-1");
  add(Hex("03 E7 03"), "999");
  add(Hex("03 E8 03"), "1000");
  add(Hex("04 00 00 00 80"), "-2147483648");
  add(Hex("08"), "False");
  add(Hex("09"), "True");
  add("\x07" + ShortString("alNone"), "alNone");
  add("\x07" + ShortString(std::string(32, 'x')), std::string(32, 'x'));
  add("\x07" + ShortString(std::string(33, 'y')), std::string(33, 'y'));
  add("\x06" + ShortString(""), "''");
  add("\x06" + ShortString("OK"), "'OK'");
  add("\x06" + ShortString(std::string(32, 'z')), "'" + std::string(32, 'z') + "'");
  add("\x06" + ShortString("It's"), "'It'#39's'");
  add("\x06" + ShortString("a\tb"), "'a'#9'b'");
  add("\x06" + ShortString(std::string(33, 'w')), "'" + std::string(33, 'w') + "'");
  add(Hex("05 00 00 00 00 00 00 00 80 FF 3F"), "1");
  add(Hex("05 00 00 00 00 00 00 00 00 00 00"), "0");
  add(Hex("0F 00 00 C0 3F"), "1.5s");
  add(Hex("11 00 00 00 00 00 00 F8 3F"), "1.5d");
  add(Hex("10 10 27 00 00 00 00 00 00"), "10000c");
  add(Hex("0B 00"), "[]");
  add("\x0B" + ShortString("akLeft") + ShortString("akTop") + ShortString(std::string(32, 's')) + Hex("00"),
      "[akLeft, akTop, " + std::string(32, 's') + "]");
  add("\x0B" + ShortString("fsBold") + ShortString(std::string(33, 'u')) + Hex("00"),
      "[fsBold, " + std::string(33, 'u') + "]");
  add("\x01\x06" + ShortString("One") + "\x02\x07\x07" + ShortString("clRed") + Hex("09 00"),
      "(\r\n    'One'\r\n    7\r\n    clRed\r\n    True)");
  for (int filler = 0; filler < 80; ++filler) {
    // The filler's line moves every value across the 4096-byte read buffer.
    const std::string pad(4000 + filler, 'p');
    Converted c = Convert(FormWithProperties(Property("P", LongString(pad)) + values));
    ASSERT_EQ("", c.error) << filler;
    const std::size_t start = c.text.find("  V = ");
    ASSERT_NE(std::string::npos, start) << filler;
    EXPECT_EQ(expected + "end\r\n", c.text.substr(start)) << filler;
  }
}

// The same for object headers, whose class name is written after the
// object's name is read.
TEST_F(WriterTest, HeadersReadTheSameWhereverTheBufferEnds) {
  const std::string children = ShortString("TButton") + ShortString("OkButton") + Hex("00 00") +
                               Hex("F1") + ShortString("TPanel") + ShortString("") + Hex("00 00") +
                               Hex("F3 02 05") + ShortString(std::string(40, 'C')) +
                               ShortString("Inherited1") + Hex("00 00") +
                               // Enough after them that a refill overwrites
                               // the whole buffer.
                               ShortString("TMemo") + ShortString("Memo") +
                               Property("L", LongString(std::string(9000, 'q'))) + Hex("00 00");
  const std::string expected = "  object OkButton: TButton\r\n  end\r\n"
                               "  inherited TPanel\r\n  end\r\n"
                               "  inherited Inherited1: " + std::string(40, 'C') + " [5]\r\n  end\r\n"
                               "  object Memo: TMemo\r\n";
  for (int filler = 0; filler < 80; ++filler) {
    const std::string pad(4000 + filler, 'p');
    const std::string stream = "TPF0" + ShortString("TBox") + ShortString("Box") +
                               Property("P", LongString(pad)) + Hex("00") + children + Hex("00");
    Converted c = Convert(stream);
    ASSERT_EQ("", c.error) << filler;
    const std::size_t start = c.text.find("  object OkButton");
    ASSERT_NE(std::string::npos, start) << filler;
    EXPECT_EQ(expected, c.text.substr(start, expected.size())) << filler;
  }
}

// Gives one byte per read, so that the reader's buffer never holds a whole
// value and every value is written through the reader's typed reads.
class ByteAtATimeStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  std::size_t Read(void* buffer, std::size_t count) override {
    return MemoryStream::Read(buffer, std::min<std::size_t>(count, 1));
  }
};

// Every tag, as a property's value and as an element of a list, written
// both ways: whole from the reader's buffer where the writer takes it so
// (with bytes enough after it), and value by value through the reader, a
// byte at a time. The two must agree byte for byte, failures included.
TEST_F(WriterTest, BothWaysOfWritingAValueAgree) {
  const std::string values[] = {
      Hex("00"), Hex("80"),
      Hex("01 02 05 06 02 6F 6B 00"), Hex("01 00"), Hex("81 02 07 00"),
      Hex("02 FF"), Hex("02 7F"), Hex("03 00 80"), Hex("03 E8 03"), Hex("04 00 00 00 80"),
      Hex("04 FF FF FF 7F"), Hex("82 05"), Hex("84 01 00 00 00"),
      Hex("05 00 00 00 00 00 00 00 80 FF 3F"), Hex("05 00 00 00 00 00 00 00 00 00 00"),
      Hex("05 00 00 00 00 00 00 00 A0 00 C0"), Hex("05 FF FF FF FF FF FF FF FF FE 7F"),
      Hex("05 00 00 00 00 00 00 00 C0 FF FF"), Hex("05 00 00 00 00 00 00 00 80 FF 7F"),
      Hex("05 00 00 00 00 00 00 00 40 FF 3F"), Hex("05 01 00 00 00 00 00 00 00 00 80"),
      Hex("06 00"), "\x06" + ShortString("OK"), "\x06" + ShortString("It's"),
      "\x06" + ShortString("a\tb"), "\x06" + ShortString(std::string(32, 'z')),
      "\x06" + ShortString(std::string(33, 'w')), "\x06" + ShortString("\xE4\xF6\xFC"),
      "\x86" + ShortString("OK"),
      "\x07" + ShortString("alClient"), "\x07" + ShortString(std::string(32, 'x')),
      "\x07" + ShortString(std::string(33, 'y')), "\x87" + ShortString("alNone"),
      Hex("08"), Hex("09"), Hex("88"), Hex("89"),
      Hex("0A 03 00 00 00 01 02 FF"), Hex("0A 00 00 00 00"), Hex("8A 01 00 00 00 7F"),
      Hex("0B 00"), "\x0B" + ShortString("akLeft") + ShortString("akTop") + Hex("00"),
      "\x0B" + ShortString(std::string(32, 's')) + ShortString(std::string(33, 'u')) + Hex("00"),
      "\x8B" + ShortString("fsBold") + Hex("00"),
      "\x0C" + Int32Bytes(2) + "ok", "\x0C" + Int32Bytes(0), "\x0C" + Int32Bytes(-1),
      Hex("0D"), Hex("8D"),
      Hex("0E 02 03 01 05 57 69 64 74 68 02 0A 00 01 05 57 69 64 74 68 02 14 00 00"),
      Hex("0E 00"), Hex("0E 06 00 00"),
      Hex("0F 00 00 C0 3F"), Hex("0F CD CC CC 3D"), Hex("0F 00 00 C0 7F"), Hex("0F 01 00 00 00"),
      Hex("0F 01 00 80 7F"), Hex("8F 00 00 C0 3F"),
      Hex("10 98 3A 00 00 00 00 00 00"), Hex("10 FF FF FF FF FF FF FF 7F"),
      Hex("10 00 00 00 00 00 00 00 80"),
      Hex("11 00 00 00 00 D0 D5 E1 40"), Hex("11 13 3D E9 3D B6 8B BF 40"),
      Hex("11 01 00 00 00 00 00 F0 7F"),
      Hex("12 04 00 00 00 57 00 69 00 64 00 65 00"), Hex("12 00 00 00 00"),
      Hex("13 00 F2 05 2A 01 00 00 00"), Hex("13 00 00 00 00 00 00 00 80"),
      Hex("14 02 00 00 00 6F 6B"), Hex("14 03 00 00 00 41 80 42"),
      Hex("15"), Hex("95"), Hex("FF"),
  };
  // Never read: room for the longest value the writer takes whole.
  const std::string after(128, '\0');
  for (const std::string& value : values) {
    for (const std::string& properties : {Property("D", value), Property("L", "\x01" + value + '\0')}) {
      const std::string stream = FormWithProperties(properties + Property("E", Hex("02 01"))) + after;
      MemoryStream whole(stream);
      ByteAtATimeStream bytewise(stream);
      MemoryStream whole_text;
      MemoryStream bytewise_text;
      std::string whole_error;
      std::string bytewise_error;
      try {
        ConvertFormStream(whole, whole_text);
      } catch (const std::exception& error) {
        whole_error = error.what();
      }
      try {
        ConvertFormStream(bytewise, bytewise_text);
      } catch (const std::exception& error) {
        bytewise_error = error.what();
      }
      EXPECT_EQ(whole_error, bytewise_error) << ::testing::PrintToString(properties);
      EXPECT_EQ(whole_text.Bytes(), bytewise_text.Bytes()) << ::testing::PrintToString(properties);
    }
  }
}

TEST_F(WriterTest, HighBitTags) {
  EXPECT_EQ(Wrap("  D = False\n"), ValueText(Hex("88")));
  EXPECT_EQ(Wrap("  D = [a]\n"), ValueText(Hex("8B 01 61 00")));
  Converted c = Convert(FormWithProperties(Property("D", Hex("82 05"))));
  EXPECT_EQ("Invalid property value", c.error);
}

TEST_F(WriterTest, FailuresKeepTheTextUpToThem) {
  struct Case {
    std::string stream;
    std::string text;
    std::string error;
  } cases[] = {
      {FormWithProperties(Property("A", "\x02\x01") + Property("K", "\x15")), "object Box: TBox\r\n  A = 1\r\n  K = ",
       "Error reading Box.K: 21"},
      {FormWithProperties(Property("K", "\xFF"), ""), "object TBox\r\n  K = ", "Error reading TBox.K: 127"},
      {FormWithProperties(Property("L", Hex("01 02 01 7F"))), "object Box: TBox\r\n  L = (\r\n    1\r\n    ",
       "Error reading Box.L: 127"},
      {"TPF1", "", "Invalid stream format"},
      {"TP", "", "Stream read error"},
      // Cut inside a property's name: the indentation was written before
      // the name was read.
      {"TPF0" + ShortString("TBox") + ShortString("Box") + "\x04Le", "object Box: TBox\r\n  ",
       "Stream read error"},
      {FormWithProperties(Property("S", "\x0C" + Int32Bytes(1000) + "abc")), "object Box: TBox\r\n  S = ",
       "Stream read error"},
      {FormWithProperties(Property("S", "\x0C" + Int32Bytes(-1))), "object Box: TBox\r\n  S = ",
       "Invalid property value"},
      {FormWithProperties(Property("C", Hex("0E 06 00 00"))), "object Box: TBox\r\n  C = <\r\n    item\r\n",
       "Invalid property value"},
      // 82 is no item index: only 02, 03 and 04 are, high bit included.
      {FormWithProperties(Property("C", Hex("0E 82 05 01 00 00"))),
       "object Box: TBox\r\n  C = <\r\n    item\r\n", "Invalid property value"},
      {FormWithProperties(Property("F", Hex("0F 01 00 80 7F"))), "object Box: TBox\r\n  F = ",
       "Invalid floating point operation"},
      // An unnormal extended value, with enough after it that the reader's
      // buffer holds the whole line.
      {FormWithProperties(Property("E", Hex("05 00 00 00 00 00 00 00 40 FF 3F")) +
                          Property("After", LongString(std::string(64, 'a')))),
       "object Box: TBox\r\n  E = ", "Invalid floating point operation"},
  };
  for (const Case& c : cases) {
    SetDecimalSeparator(',');
    Converted r = Convert(c.stream);
    EXPECT_EQ(c.error, r.error);
    EXPECT_EQ(c.text, r.text) << c.error;
    EXPECT_EQ(',', DecimalSeparator()) << "separator put back after " << c.error;
  }
  SetDecimalSeparator('.');
}

// Damage carries where it showed, beside the message: the byte the reader
// stood at, the open objects and the property being read.
TEST_F(WriterTest, FailuresTellWhereTheDamageShowed) {
  const std::string box = "TPF0" + ShortString("TBox") + ShortString("Box");
  const std::string child = ShortString("TBtn") + ShortString("Btn");
  struct Case {
    std::string stream;
    std::string place;
  } cases[] = {
      // The stream ends at byte 2.
      {"TP", "at byte 2, before the first object"},
      // The bad tag is byte 19; the string's bytes were due from byte 34.
      {box + Property("A", "\x02\x01") + Property("K", "\x15"), "at byte 19, in Box, property K"},
      {box + Property("A", "\x02\x01") + std::string(1, '\0') + child + Property("S", "\x0C" + Int32Bytes(9)),
       "at byte 34, in Box.Btn, property S"},
      // Cut inside the child's header: its name is not known yet.
      {box + Property("A", "\x02\x01") + std::string(1, '\0') + ShortString("TBtn") + "\x03Bt",
       "at byte 25, in Box, in the header of an object"},
      // The second child fails after the first one ended.
      {box + std::string(1, '\0') + child + std::string(2, '\0') + ShortString("TBtn") +
           ShortString("Two") + Property("K", "\x15"),
       "at byte 36, in Box.Two, property K"},
  };
  for (const Case& c : cases) {
    MemoryStream input(c.stream);
    MemoryStream output;
    try {
      ConvertFormStream(input, output);
      ADD_FAILURE() << "no error for " << c.place;
    } catch (const EStreamError& error) {
      EXPECT_EQ(c.place, error.Place());
      EXPECT_EQ(error.MessageWithReason() + " (" + c.place + ")", error.MessageWithPlace());
    }
  }
}

// The property's name in the message, also when the reader refilled its
// buffer between the name and the bad tag, or in the middle of the name.
TEST_F(WriterTest, FailureNamesThePropertyAcrossARefill) {
  // "TPF0", "TBox", "Box" and the filler's 7 bytes before its text: the
  // name "Name" ends at the 4096th byte when the text has 4071 bytes.
  for (int shift = -6; shift <= 6; ++shift) {
    const std::string filler = Property("P", LongString(std::string(4071 + shift, 'x')));
    // More bytes after the failure, so that the refill overwrites the name.
    const std::string after = Property("Q", LongString(std::string(5000, 'y')));
    const Converted c = Convert(FormWithProperties(filler + Property("Name", Hex("15")) + after));
    EXPECT_EQ("Error reading Box.Name: 21", c.error) << shift;
  }
}

TEST_F(WriterTest, FloatsUseDotWhateverTheSeparator) {
  SetDecimalSeparator(',');
  EXPECT_EQ(Wrap("  D = 1.5s\n"), ValueText(Hex("0F 00 00 C0 3F")));
  EXPECT_EQ(',', DecimalSeparator());
  SetDecimalSeparator('.');
}

// An output that takes only `room` bytes, like a full disk.
class FullStream : public MemoryStream {
 public:
  explicit FullStream(std::size_t room) : room_(room) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    std::size_t n = std::min(count, room_ - Bytes().size());
    return MemoryStream::Write(buffer, n);
  }

 private:
  std::size_t room_;
};

TEST_F(WriterTest, ShortWriteIsStreamWriteError) {
  std::string properties;
  for (int i = 0; i < 600; ++i) properties += Property("Name" + std::to_string(i), "\x02\x01");
  std::string stream = FormWithProperties(properties);
  MemoryStream whole_input(stream), whole;
  ConvertFormStream(whole_input, whole);
  ASSERT_GT(whole.Bytes().size(), 8192u);

  for (std::size_t room : {std::size_t{0}, std::size_t{5000}, whole.Bytes().size() - 1}) {
    MemoryStream input(stream);
    FullStream output(room);
    EXPECT_THROW_MSG(ConvertFormStream(input, output), EWriteError, "Stream write error");
    EXPECT_EQ(whole.Bytes().substr(0, room), output.Bytes());
  }
}

// A write failure while the text up to a read failure goes out wins.
TEST_F(WriterTest, WriteFailureReplacesReadFailure) {
  MemoryStream input("TPF0" + ShortString("TBox") + ShortString("Box") + Property("A", "\x02\x01"));
  FullStream output(3);
  EXPECT_THROW_MSG(ConvertFormStream(input, output), EWriteError, "Stream write error");
}

std::string NestedLists(int depth) {
  return FormWithProperties(Property("L", std::string(static_cast<std::size_t>(depth), '\x01') +
                                              std::string(static_cast<std::size_t>(depth), '\0')));
}

std::string NestedObjects(int depth) {
  std::string s = "TPF0";
  for (int i = 0; i < depth; ++i) s += ShortString("TBox") + ShortString("") + std::string(1, '\0');
  for (int i = 0; i < depth; ++i) s += std::string(2, '\0');
  return s;
}

TEST_F(WriterTest, NestingIsBounded) {
  EXPECT_EQ("", Convert(NestedLists(1000)).error);
  EXPECT_EQ("", Convert(NestedObjects(1000)).error);
  EXPECT_EQ("Nesting too deep", Convert(NestedLists(100000)).error);
  EXPECT_EQ("Nesting too deep", Convert(NestedObjects(100000)).error);
  // Skipping a mismatched value is bounded too: a collection item that opens
  // with a collection instead of a list, holding deeply nested lists.
  std::string skipped = Hex("0E 0E 01 01 78") + std::string(100000, '\x01');
  EXPECT_EQ("Nesting too deep", Convert(FormWithProperties(Property("C", skipped))).error);
}

TEST_F(WriterTest, WideAndUtf8StringsInTheCodePage) {
  // U+4E2D U+6587 ("Chinese") as a wide string and as UTF-8.
  std::string wide = Hex("12 02 00 00 00 2D 4E 87 65");
  std::string utf8 = Hex("14 06 00 00 00 E4 B8 AD E6 96 87");
  SetCodePage(936);
  EXPECT_EQ(Wrap("  D = '\xD6\xD0\xCE\xC4'\n"), ValueText(wide));
  EXPECT_EQ(Wrap("  D = '\xD6\xD0\xCE\xC4'\n"), ValueText(utf8));

  SetCodePage(1252);
  MemoryStream input(FormWithProperties(Property("D", wide) + Property("E", utf8)));
  MemoryStream output;
  ConversionStats stats;
  ConvertFormStream(input, output, &stats);
  EXPECT_EQ(Wrap("  D = '?" "?'\n  E = '?" "?'\n"), output.Bytes());
  EXPECT_EQ(4u, stats.lost_characters);
}

// A character written as its closest fit counts as lost too: the text
// holds another character, and the original does not come back from it.
TEST_F(WriterTest, ClosestFitCountsAsLost) {
  // U+FF21 U+FF22, fullwidth "AB", as a wide string and as UTF-8.
  const std::string wide = Hex("12 02 00 00 00 21 FF 22 FF");
  const std::string utf8 = Hex("14 06 00 00 00 EF BC A1 EF BC A2");
  MemoryStream input(FormWithProperties(Property("D", wide) + Property("E", utf8)));
  MemoryStream output;
  ConversionStats stats;
  ConvertFormStream(input, output, &stats);
  EXPECT_EQ(Wrap("  D = 'AB'\n  E = 'AB'\n"), output.Bytes());
  EXPECT_EQ(4u, stats.lost_characters);
}

// Long strings of lead and other bytes, split as the rule says: each line
// 64 bytes, one less where the 65th byte would be a trail byte by
// IsTrailByte. The writer counts the lead bytes once per string, not once
// per line, and must come to the same breaks.
TEST_F(WriterTest, DoubleByteBreaksFollowTheRuleOnLongRuns) {
  SetCodePage(932);
  const LeadBytes& lead = LeadByteSet();
  std::mt19937 random(7);
  const char kBytes[] = {'a', '\x82', '\xA0', '\xE0'};  // 82 and E0 are lead bytes
  for (int round = 0; round < 300; ++round) {
    std::string s(65 + random() % 400, 'a');
    // Long runs of lead bytes, with a few other bytes among them.
    for (char& c : s) c = random() % 16 == 0 ? kBytes[random() % 4] : (random() % 2 ? '\x82' : '\xE0');
    std::string expected = "  D = \n";
    for (std::size_t k = 0; k < s.size();) {
      std::size_t i = std::min(s.size(), k + 64);
      if (i - k == 64 && IsTrailByte(s, i + 1, lead)) --i;
      expected += "    '" + s.substr(k, i - k) + "'" + (i < s.size() ? " +\n" : "\n");
      k = i;
    }
    ASSERT_EQ(Wrap(expected), ValueText(LongString(s))) << round;
  }
}

// The UTF-8 view: every kind of string in UTF-8 whatever the code page, so
// that nothing is lost; control bytes and apostrophes are written as ever.
TEST_F(WriterTest, Utf8ViewOfEveryStringKind) {
  struct Case {
    int code_page;
    std::string value;  // tag and payload
    std::string text;   // what follows "D = "
  } cases[] = {
      // U+4E2D U+6587, Chinese, as a wide string, as UTF-8 and in 936.
      {936, Hex("12 02 00 00 00 2D 4E 87 65"), "'\xE4\xB8\xAD\xE6\x96\x87'"},
      {936, Hex("14 06 00 00 00 E4 B8 AD E6 96 87"), "'\xE4\xB8\xAD\xE6\x96\x87'"},
      {936, Hex("06 04 D6 D0 CE C4"), "'\xE4\xB8\xAD\xE6\x96\x87'"},
      // U+3042 and U+30A2, Japanese, wide and in 932 (a trail byte may be ASCII: 83 41).
      {932, Hex("12 02 00 00 00 42 30 A2 30"), "'\xE3\x81\x82\xE3\x82\xA2'"},
      {932, Hex("0C 04 00 00 00 82 A0 83 41"), "'\xE3\x81\x82\xE3\x82\xA2'"},
      // U+AC00, Korean, wide and in 949.
      {949, Hex("12 01 00 00 00 00 AC"), "'\xEA\xB0\x80'"},
      {949, Hex("06 02 B0 A1"), "'\xEA\xB0\x80'"},
      // Chinese in code page 1252 is not lost; an 8-bit e-acute is decoded.
      {1252, Hex("12 01 00 00 00 2D 4E"), "'\xE4\xB8\xAD'"},
      {1252, Hex("06 03 63 61 E9"), "'ca\xC3\xA9'"},
      // A character beyond U+FFFF, from a surrogate pair and from UTF-8.
      {1252, Hex("12 02 00 00 00 3D D8 00 DE"), "'\xF0\x9F\x98\x80'"},
      {1252, Hex("14 04 00 00 00 F0 9F 98 80"), "'\xF0\x9F\x98\x80'"},
      // Control characters and the apostrophe as codes.
      {936, Hex("12 04 00 00 00 2D 4E 0D 00 27 00 61 00"), "'\xE4\xB8\xAD'#13#39'a'"},
  };
  for (const Case& c : cases) {
    SetCodePage(c.code_page);
    MemoryStream input(FormWithProperties(Property("D", c.value)));
    MemoryStream output;
    ConversionStats stats;
    ConvertFormStream(input, output, &stats, TextEncoding::kUtf8);
    EXPECT_EQ(Wrap("  D = " + c.text + "\n"), output.Bytes()) << c.code_page << " " << c.text;
    EXPECT_EQ(0u, stats.lost_characters);
  }
}

TEST_F(WriterTest, Utf8ViewDecodesNamesAndIdentifiers) {
  SetCodePage(1252);
  MemoryStream input(FormStream("TCaf\xE9", "Caf\xE9",
                                Property("\xC9tat", Hex("07 03 E0 62 63")) +
                                    Property("S", Hex("0B 02 E0 61 00"))));
  MemoryStream output;
  ConvertFormStream(input, output, nullptr, TextEncoding::kUtf8);
  EXPECT_EQ(Crlf("object Caf\xC3\xA9: TCaf\xC3\xA9\n  \xC3\x89tat = \xC3\xA0" "bc\n"
                 "  S = [\xC3\xA0" "a]\nend\n"),
            output.Bytes());
}

// A long string breaks only between whole UTF-8 characters, whatever the
// code page's lead bytes say about those bytes.
TEST_F(WriterTest, Utf8ViewNeverCutsACharacter) {
  SetCodePage(936);
  struct Case {
    std::string value;
    std::string lines;  // the string's lines below the property line
  } cases[] = {
      // 63 "a", U+4E2D (3 bytes), "b": the character goes to the next line.
      {Hex("12 41 00 00 00") + Repeat(Hex("61 00"), 63) + Hex("2D 4E 62 00"),
       "    '" + std::string(63, 'a') + "' +\n    '\xE4\xB8\xAD" "b'\n"},
      // 62 "a" and U+1F600 (4 bytes) across the 64th byte.
      {Hex("12 42 00 00 00") + Repeat(Hex("61 00"), 62) + Hex("3D D8 00 DE 62 00 63 00"),
       "    '" + std::string(62, 'a') + "' +\n    '\xF0\x9F\x98\x80" "bc'\n"},
      // 62 control bytes, then U+4E2D and "b": an empty piece ends the line.
      {Hex("12 40 00 00 00") + Repeat(Hex("01 00"), 62) + Hex("2D 4E 62 00"),
       "    " + Repeat("#1", 62) + "'' +\n    '\xE4\xB8\xAD" "b'\n"},
      // 64 bytes exactly stay on the property line.
      {Hex("12 3E 00 00 00") + Repeat(Hex("61 00"), 61) + Hex("2D 4E"),
       ""},
  };
  for (const Case& c : cases) {
    MemoryStream input(FormWithProperties(Property("D", c.value)));
    MemoryStream output;
    ConvertFormStream(input, output, nullptr, TextEncoding::kUtf8);
    const std::string expected =
        c.lines.empty() ? Wrap("  D = '" + std::string(61, 'a') + "\xE4\xB8\xAD'\n")
                        : Wrap("  D = \n" + c.lines);
    EXPECT_EQ(expected, output.Bytes());
  }
}

TEST(IsTrailByteTest, Table) {
  LeadBytes lead = LeadBytesOfCodePage(932);
  struct Case {
    std::string s;
    std::size_t i;
    bool trail;
  } cases[] = {
      {"\x82\xA0", 2, true},        {"\x82\xA0", 1, false},       {"\x82\xA0", 3, false},
      {"\x82\x82\x82", 3, false},   {"\x82\x82\x82\x82", 4, true}, {std::string("\x82\0", 2), 2, false},
      {"a\x82" "b", 3, true},       {"ab", 2, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.trail, IsTrailByte(c.s, c.i, lead)) << c.i;
  EXPECT_FALSE(IsTrailByte("\x82\xA0", 2, LeadBytes{}));
}

}  // namespace
}  // namespace quillgate
