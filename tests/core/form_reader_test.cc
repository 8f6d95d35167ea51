/*
 * Feeds hand-written bytes to the binary form reader and checks the values, errors and stream
 * positions that come out. Hex turns a case's text into bytes, a MemoryStream holds them,
 * SkipResourceHeader moves that stream to where the signature should start, and a FormReader takes
 * tagged values from there through a buffer of the given size. A value is a tag byte followed by
 * its payload, if it has one, with numbers in little-endian order. The stream has to outlive the
 * reader, which sets the stream's position when it is destroyed. DecodeUtf8 is also tested on its
 * own.
 */
#include "conversion/form_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/test_support.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

using testing::Hex;
using testing::ResourceHeader;

// What a character beyond U+FFFF that 1252 lacks becomes: one "?" for each
// half of its surrogate pair, in both builds.
constexpr char kBeyondTheCodePage[] = "??";

// Where SkipResourceHeader leaves the stream.
std::int64_t SignatureOffset(const std::string& file) {
  MemoryStream stream(file);
  SkipResourceHeader(stream);
  return stream.Position();
}

TEST(SkipResourceHeaderTest, StopsAtTheSignature) {
  // The header takes 10 bytes plus the length of its name: 10 + 7 = 17 for DIALOG1, 10 + 76 = 86
  // for the longest name that is skipped whole.
  EXPECT_EQ(10, SignatureOffset(ResourceHeader("") + "TPF0"));
  EXPECT_EQ(17, SignatureOffset(ResourceHeader("DIALOG1") + "TPF0"));
  EXPECT_EQ(86, SignatureOffset(ResourceHeader(std::string(76, 'N')) + "TPF0"));
  // A longer name leaves the stream 86 bytes in, inside the header.
  EXPECT_EQ(86, SignatureOffset(ResourceHeader(std::string(77, 'N')) + "TPF0"));
  // Only the three header bytes: the position goes past the end.
  EXPECT_EQ(10, SignatureOffset(Hex("FF 0A 00")));
  // The work area is zero-filled, so two bytes pass the type check too.
  EXPECT_EQ(10, SignatureOffset(Hex("FF 0A")));
}

TEST(SkipResourceHeaderTest, RejectsOtherHeaders) {
  // A lone FF fails because the missing second byte counts as zero, not 0A. The last case is a
  // bare TPF0 signature: a form without a resource header is refused here, with EInvalidImage
  // rather than the EReadError that ExpectSignature throws for the same message.
  for (const char* bytes : {"", "FF", "FE 0A 00", "FF 0B 00", "FF 0A 01", "54 50 46 30"}) {
    MemoryStream stream(Hex(bytes));
    SCOPED_TRACE(bytes);
    EXPECT_THROW_MSG(SkipResourceHeader(stream), EInvalidImage, "Invalid stream format");
  }
}

TEST(FormReaderTest, SignatureChecks) {
  {
    // With 77 characters the signature starts at 87 but the stream stops at 86, so the reader
    // meets the header's last byte first.
    MemoryStream stream(ResourceHeader(std::string(77, 'N')) + "TPF0");
    SkipResourceHeader(stream);
    FormReader reader(stream, 4096);
    EXPECT_THROW_MSG(reader.ExpectSignature(), EReadError, "Invalid stream format");
  }
  {
    // The position is 10 in a stream of 3 bytes, so there is nothing to read, which is a different
    // error from a wrong signature.
    MemoryStream stream(Hex("FF 0A 00"));
    SkipResourceHeader(stream);
    FormReader reader(stream, 4096);
    EXPECT_THROW_MSG(reader.ExpectSignature(), EReadError, "Stream read error");
  }
}

TEST(FormReaderTest, ObjectPrefix) {
  // A byte whose high half is F is a prefix, and its low half holds the flags. Flag 2 says that an
  // integer value with the child position follows: F2 03 2C 01 gives flags 2 and 0x012C = 300. Any
  // other byte, such as 05 or EF, is left unread for PeekTag, and both fields are 0.
  struct Case {
    const char* bytes;
    int flags;
    std::int32_t position;
    std::uint8_t next;
  } cases[] = {
      {"F2 03 2C 01 05", 2, 300, 5},
      {"F8 05", 8, 0, 5},
      {"F3 02 02 05", 3, 2, 5},
      {"05", 0, 0, 5},
      {"EF", 0, 0, 0xEF},
  };
  for (const Case& c : cases) {
    MemoryStream stream(Hex(c.bytes));
    FormReader reader(stream, 4096);
    FormReader::ObjectPrefix prefix = reader.ReadObjectPrefix();
    EXPECT_EQ(c.flags, prefix.flags) << c.bytes;
    EXPECT_EQ(c.position, prefix.child_position) << c.bytes;
    EXPECT_EQ(c.next, reader.PeekTag()) << c.bytes;
  }
}

TEST(FormReaderTest, TypedReads) {
  auto reader_over = [](const char* bytes) {
    auto stream = std::make_unique<MemoryStream>(Hex(bytes));
    return stream;
  };
  // Tags 02, 03 and 04 carry signed integers of one, two and four bytes, so 00 80 is 0x8000 =
  // -32768 and A0 86 01 00 is 0x000186A0 = 100000.
  struct IntCase {
    const char* bytes;
    std::int32_t value;
  } ints[] = {{"02 FF", -1}, {"03 00 80", -32768}, {"04 A0 86 01 00", 100000}, {"02 7F", 127}};
  for (const IntCase& c : ints) {
    auto stream = reader_over(c.bytes);
    FormReader reader(*stream, 4096);
    EXPECT_EQ(c.value, reader.ReadIntegerValue()) << c.bytes;
  }
  {
    // Currency is counted in ten-thousandths: the stored 15000 comes back unchanged and means 1.5,
    // while the plain integer 2 is scaled to 20000.
    MemoryStream stream(Hex("13 00 F2 05 2A 01 00 00 00 02 FE 10 98 3A 00 00 00 00 00 00 03 02 00"));
    FormReader reader(stream, 4096);
    EXPECT_EQ(5000000000, reader.ReadInt64Value());
    EXPECT_EQ(-2, reader.ReadInt64Value());
    EXPECT_EQ(15000, reader.ReadCurrencyValue());
    EXPECT_EQ(20000, reader.ReadCurrencyValue());  // an integer is a whole amount
  }
  {
    MemoryStream stream(Hex("04 01 00 00 01 02 07 11 00 00 00 00 D0 D5 E1 40"));
    FormReader reader(stream, 4096);
    EXPECT_EQ(16777216.0f, reader.ReadSingleValue());  // 2^24 + 1 rounds to even
    EXPECT_EQ(7.0, reader.ReadDateValue());
    EXPECT_EQ(36526.5, reader.ReadDateValue());
  }
  {
    // ReadIdentValue ignores the tag's high bit: 80 reads as 00, 87 as 07 and 88 as 08.
    MemoryStream stream(Hex("00 07 02 61 6C 08 09 0D 80 87 01 62 88"));
    FormReader reader(stream, 4096);
    for (const char* text : {"Null", "al", "False", "True", "nil", "Null", "b", "False"}) {
      EXPECT_EQ(text, reader.ReadIdentValue());
    }
  }
}

TEST(FormReaderTest, TypedReadsRejectOtherTags) {
  using Read = void (*)(FormReader&);
  // The numeric reads do not ignore the high bit, so 82 and 85 are refused. Several payloads here
  // are cut short, as in 13 with one byte of its eight, yet the error is the invalid value and not
  // a read error: the tag is judged before the payload is needed.
  struct Case {
    const char* bytes;
    Read read;
  } cases[] = {
      {"82 01", [](FormReader& r) { r.ReadIntegerValue(); }},
      {"05 00", [](FormReader& r) { r.ReadIntegerValue(); }},
      {"06 00", [](FormReader& r) { r.ReadIdentValue(); }},
      {"13 00", [](FormReader& r) { r.ReadSingleValue(); }},
      {"0F 00", [](FormReader& r) { r.ReadDateValue(); }},
      {"07 00", [](FormReader& r) { r.ReadStringValue(); }},
      {"85 00", [](FormReader& r) { r.ReadExtendedValue(); }},
  };
  for (const Case& c : cases) {
    MemoryStream stream(Hex(c.bytes));
    FormReader reader(stream, 4096);
    EXPECT_THROW_MSG(c.read(reader), EReadError, "Invalid property value");
  }
}

TEST(FormReaderTest, SignalingNaNsAreInvalidOperands) {
  {
    // These bytes are 0x7F800001: all exponent bits set, a nonzero fraction and its top bit clear,
    // which makes the NaN signaling. 0x7FC00000 below has that bit set and passes.
    MemoryStream stream(Hex("0F 01 00 80 7F"));
    FormReader reader(stream, 4096);
    EXPECT_THROW_MSG(reader.ReadSingleValue(), EInvalidOp, "Invalid floating point operation");
  }
  {
    MemoryStream stream(Hex("11 01 00 00 00 00 00 F0 7F"));
    FormReader reader(stream, 4096);
    EXPECT_THROW_MSG(reader.ReadDateValue(), EInvalidOp, "Invalid floating point operation");
  }
  MemoryStream stream(Hex("0F 00 00 C0 7F 0F 00 00 80 7F 11 00 00 00 00 00 00 F8 7F"));
  FormReader reader(stream, 4096);
  EXPECT_TRUE(std::isnan(reader.ReadSingleValue()));  // quiet NaN
  EXPECT_TRUE(std::isinf(reader.ReadSingleValue()));
  EXPECT_TRUE(std::isnan(reader.ReadDateValue()));
}

TEST(FormReaderTest, StringValues) {
  // The expected texts depend on this page: UTF-16 and UTF-8 values are converted to it, so U+00E9
  // becomes the single byte E9. UTF-8 that cannot be decoded gives an empty string for the whole
  // value, without an exception.
  SetCodePage(1252);
  struct Case {
    const char* bytes;
    std::string text;
  } cases[] = {
      {"06 03 61 62 63", "abc"},
      {"0C 02 00 00 00 E9 00", std::string("\xE9\0", 2)},
      {"12 00 00 00 00", ""},
      {"12 02 00 00 00 41 00 E9 00", "A\xE9"},
      {"12 02 00 00 00 00 00 41 00", std::string("\0A", 2)},
      {"14 03 00 00 00 41 C3 A9", "A\xE9"},
      {"14 03 00 00 00 41 80 42", ""},        // a stray continuation byte as a lead
      {"14 02 00 00 00 C3 41", ""},           // missing continuation
      // Beyond U+FFFF: one character, a "?" for each of its halves on Windows.
      {"14 04 00 00 00 F0 9F 98 80", kBeyondTheCodePage},
  };
  for (const Case& c : cases) {
    MemoryStream stream(Hex(c.bytes));
    FormReader reader(stream, 4096);
    EXPECT_EQ(c.text, reader.ReadStringValue()) << c.bytes;
  }
}

TEST(FormReaderTest, NegativeAndExcessiveLengths) {
  // The lengths are signed: -1, -2147483648 and -2. Reading refuses them, whereas skipping a value
  // with a negative length passes over no payload.
  for (const char* bytes : {"0C FF FF FF FF", "12 00 00 00 80", "14 FE FF FF FF"}) {
    MemoryStream stream(Hex(bytes));
    FormReader reader(stream, 4096);
    EXPECT_THROW_MSG(reader.ReadStringValue(), EReadError, "Invalid property value");
  }
  // A length far beyond the input ends in a read error, without reserving it.
  for (const char* bytes : {"0C FF FF FF 7F 61", "12 FF FF FF 7F 61 00", "14 FF FF FF 7F 61"}) {
    MemoryStream stream(Hex(bytes));
    FormReader reader(stream, 4096);
    EXPECT_THROW_MSG(reader.ReadStringValue(), EReadError, "Stream read error");
  }
}

TEST(FormReaderTest, ExpectTagSkipsTheMismatchFirst) {
  {
    // The value runs past the end: the read error wins.
    MemoryStream stream(Hex("0C 10 00 00 00 61 62"));
    FormReader reader(stream, 4096);
    EXPECT_THROW_MSG(reader.ExpectTag(ListTag), EReadError, "Stream read error");
  }
  {
    MemoryStream stream(Hex("0C 02 00 00 00 61 62 07"));
    // Unlike the typed reads, ExpectTag consumes the mismatched value before it throws, so the
    // reader stands at the next tag.
    FormReader reader(stream, 4096);
    EXPECT_THROW_MSG(reader.ExpectTag(ListTag), EReadError, "Invalid property value");
    EXPECT_EQ(7, reader.PeekTag());  // the whole value was skipped
  }
}

TEST(FormReaderTest, SkipValueTable) {
  // Lists and sets run until a zero byte. In the 0E case, 02 01 is an integer before the first
  // item, 01 opens the item, 01 41 02 05 is property A with value 5, and 00 closes it; 01 00 is an
  // empty second item and the last 00 ends the collection.
  struct Case {
    const char* value;
  } cases[] = {
      {"00"}, {"08"}, {"15"}, {"7F"}, {"02 01"}, {"03 01 02"}, {"04 01 02 03 04"},
      {"05 00 00 00 00 00 00 00 80 FF 3F"}, {"0F 00 00 80 3F"}, {"10 00 00 00 00 00 00 00 00"},
      {"06 02 61 62"}, {"07 01 61"}, {"0A 02 00 00 00 01 02"}, {"0A FF FF FF FF"},
      {"12 01 00 00 00 41 00"}, {"12 00 00 00 C0"},  // 2 x count wraps negative: nothing
      {"12 03 00 00 80 01 02 03 04 05 06"},           // 2 x count wraps to 6 bytes
      {"0B 01 61 02 62 63 00"}, {"01 02 01 06 01 61 00"},
      {"0E 02 01 01 01 41 02 05 00 01 00 00"}, {"8C 01 00 00 00 61"},
  };
  for (const Case& c : cases) {
    // The 09 after the value is a sentinel: skipping one byte too few or too many would make the
    // last TakeTag return something else. No case uses the Int64 tag, so ExpectTag has to skip
    // each of them.
    MemoryStream stream(Hex(std::string("0D ") + c.value + " 09"));
    FormReader reader(stream, 4096);
    reader.TakeTag();
    EXPECT_THROW_MSG(reader.ExpectTag(Int64Tag), EReadError, "Invalid property value");
    EXPECT_EQ(9, reader.TakeTag()) << c.value;
  }
}

TEST(FormReaderTest, ReleasePutsBackUnconsumedBytes) {
  MemoryStream stream(Hex("02 05 AA BB CC"));
  {
    // The buffer could hold all five bytes, but only two are consumed. The position is checked
    // after the inner scope because the reader's destructor is what moves it back.
    FormReader reader(stream, 4096);
    EXPECT_EQ(5, reader.ReadIntegerValue());
  }
  EXPECT_EQ(2, stream.Position());
}

TEST(FormReaderTest, ReadsAcrossRefills) {
  // A tiny buffer makes every value cross a refill.
  std::string s(300, 'x');
  MemoryStream stream(Hex("0C 2C 01 00 00") + s + Hex("06 03 61 62 63"));
  // Three bytes are fewer than the tag and length together, so even the length 0x012C = 300 is
  // split between refills.
  FormReader reader(stream, 3);
  EXPECT_EQ(s, reader.ReadStringValue());
  EXPECT_EQ("abc", reader.ReadStringValue());
  EXPECT_THROW_MSG(reader.PeekTag(), EReadError, "Stream read error");
}

TEST(DecodeUtf8Test, Table) {
  // The decoder is lenient. A lead that fails the four-byte form falls back to three bytes: F0 9F
  // 98 gives 0x1F * 64 + 0x18 = 0x07D8, and the 41 after it is a plain A. F4 90 80 takes three
  // bytes in the same way, which leaves a last 80 that lacks its continuation, so the whole input
  // fails.
  struct Case {
    const char* bytes;
    std::u16string units;
    bool ok;
  } cases[] = {
      {"41 C3 A9", u"A\u00E9", true},
      {"C0 80", std::u16string(1, u'\0'), true},         // overlong
      {"ED A0 80", std::u16string(1, char16_t(0xD800)), true},  // encoded surrogate
      {"E4 B8 AD", u"\u4E2D", true},
      {"F0 9F 98 80", u"\U0001F600", true},              // surrogate pair
      {"F4 8F BF BF", u"\U0010FFFF", true},
      {"F4 90 80 80", u"", false},                        // beyond U+10FFFF: three-byte rule, then 80 needs more
      {"F0 9F 98 41", u"\u07D8" u"A", true},  // not four-byte: the three-byte rule
      {"80 80", std::u16string(1, char16_t(0)), true},    // a continuation byte read as a lead
      {"41 80 42", u"", false},
      {"E4 B8", u"", false},
      {"", u"", true},
  };
  for (const Case& c : cases) {
    std::string bytes = Hex(c.bytes);
    std::u16string units;
    bool ok = DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), units);
    EXPECT_EQ(c.ok, ok) << c.bytes;
    // The units are compared only on success; what a failed call leaves in them is not pinned down
    // here.
    if (ok) {
      EXPECT_EQ(c.units, units) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace quillgate
