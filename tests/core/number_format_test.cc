/*
 * Checks the conversion of floating-point, currency and integer values to text in layers, each
 * leaning on the one before. Tables of worked examples pin exact strings and digit fields, and an
 * exact big-integer computation confirms the tables of powers of ten that the scaling multiplies
 * and divides by. RenderingAgainstProcedure then compares FormatFloatGeneral with PlainText, which
 * spells out the digits of the slower ToFloatDecimal. Where long double has a 64-bit significand
 * on x86-64, HardwareComparison runs the same procedure on the x87 unit and compares digits,
 * scaling, widening and text. The decimal separator is process-wide state, so tests that expect a
 * particular one hold a SeparatorOverride while they run.
 */
#include "conversion/number_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/decimal_separator.h"
#include "platform/errors.h"
#include "testing/float_decimal.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

using testing::FloatDecimal;
using testing::Hex;
using testing::ScaleByPowerOfTen;
using testing::ToFloatDecimal;

// Selects how many bytes Load expects (4, 8 or 10) and which widening it applies to them.
enum class Stored { kSingle, kDouble, kExtended };

// The value a form stream holds in `hex` (file order, little-endian), widened
// to 80 bits as the writer does.
Extended80 Load(Stored kind, const char* hex) {
  const std::string bytes = Hex(hex);
  std::uint64_t bits = 0;
  // Goes from the last byte to the first, so the first byte in the stream ends up lowest: "CD CC
  // CC 3D" becomes 0x3DCCCCCD. With ten bytes the first ones shift out at the top, which does no
  // harm because the kExtended path reads `bytes` and not `bits`.
  for (std::size_t i = bytes.size(); i-- > 0;) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  switch (kind) {
    case Stored::kSingle:
      EXPECT_EQ(4u, bytes.size());
      return Extended80::FromSingle(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    case Stored::kDouble:
      EXPECT_EQ(8u, bytes.size());
      return Extended80::FromDouble(std::bit_cast<double>(bits));
    case Stored::kExtended:
      break;
  }
  EXPECT_EQ(10u, bytes.size());
  return Extended80::FromBytes(reinterpret_cast<const unsigned char*>(bytes.data()));
}

// Sets the process-wide separator for one test and puts the old one back.
class SeparatorOverride {
 public:
  // The old separator is read in the initializer list, before the body replaces it; the other way
  // round the destructor would put back the override.
  explicit SeparatorOverride(char separator) : saved_(DecimalSeparator()) {
    SetDecimalSeparator(separator);
  }
  // Runs also when a failed ASSERT leaves the test early, so a later test does not inherit the
  // override.
  ~SeparatorOverride() { SetDecimalSeparator(saved_); }

 private:
  char saved_;
};

// `value` is a label for failure messages and takes no part in the conversion; the input is `hex`,
// read as `kind`, and `text` is the full expected rendering.
struct FloatCase {
  const char* value;
  Stored kind;
  const char* hex;
  const char* text;
};

// The expected texts carry at most 15 significant digits of the exact stored value, not of the
// decimal it was typed as: the single nearest 0.1 gives 0.100000001490116. Rounding comes before
// the choice of notation, so 999999999999999.5 rounds up to sixteen integer digits and prints as
// 1E15, while 999999999999999 stays plain. Zero drops its sign, infinity keeps it and NaN drops
// it.
const FloatCase kFloatCases[] = {
    {"single nearest 0.1", Stored::kSingle, "CD CC CC 3D", "0.100000001490116"},
    {"single nearest 1.1", Stored::kSingle, "CD CC 8C 3F", "1.10000002384186"},
    {"single just below 0.0001", Stored::kSingle, "17 B7 D1 38", "9.99999974737875E-5"},
    {"100", Stored::kSingle, "00 00 C8 42", "100"},
    {"1E20", Stored::kDouble, "40 8C B5 78 1D AF 15 44", "1E20"},
    {"1.5E-7", Stored::kDouble, "76 83 0D F4 F5 21 84 3E", "1.5E-7"},
    {"0.0001", Stored::kDouble, "2D 43 1C EB E2 36 1A 3F", "0.0001"},
    {"0.00001", Stored::kDouble, "F1 68 E3 88 B5 F8 E4 3E", "1E-5"},
    {"0.001", Stored::kDouble, "FC A9 F1 D2 4D 62 50 3F", "0.001"},
    {"12.5", Stored::kDouble, "00 00 00 00 00 00 29 40", "12.5"},
    {"-2.5", Stored::kDouble, "00 00 00 00 00 00 04 C0", "-2.5"},
    {"38000.5", Stored::kDouble, "00 00 00 00 10 8E E2 40", "38000.5"},
    {"1/3", Stored::kDouble, "55 55 55 55 55 55 D5 3F", "0.333333333333333"},
    {"2/3", Stored::kDouble, "55 55 55 55 55 55 E5 3F", "0.666666666666667"},
    {"999999999999999", Stored::kDouble, "F8 FF 33 26 F5 6B 0C 43", "999999999999999"},
    {"999999999999999.5", Stored::kDouble, "FC FF 33 26 F5 6B 0C 43", "1E15"},
    {"10^15", Stored::kDouble, "00 00 34 26 F5 6B 0C 43", "1E15"},
    {"1234567890123456", Stored::kDouble, "00 EB 2A F2 54 8B 11 43", "1.23456789012346E15"},
    {"double nearest 8075.711882188235", Stored::kDouble, "13 3D E9 3D B6 8B BF 40",
     "8075.71188218824"},
    {"largest double", Stored::kDouble, "FF FF FF FF FF FF EF 7F", "1.79769313486232E308"},
    {"smallest subnormal double", Stored::kDouble, "01 00 00 00 00 00 00 00",
     "4.94065645841247E-324"},
    {"2^-681", Stored::kDouble, "00 00 00 00 00 00 60 15", "0.99671949510976E-205"},
    {"negative zero", Stored::kDouble, "00 00 00 00 00 00 00 80", "0"},
    {"infinity", Stored::kDouble, "00 00 00 00 00 00 F0 7F", "INF"},
    {"negative infinity", Stored::kDouble, "00 00 00 00 00 00 F0 FF", "-INF"},
    {"NaN", Stored::kDouble, "00 00 00 00 00 00 F8 7F", "NAN"},
    {"negative NaN", Stored::kDouble, "00 00 00 00 00 00 F8 FF", "NAN"},
    {"single infinity", Stored::kSingle, "00 00 80 FF", "-INF"},
    {"subnormal 80-bit", Stored::kExtended, "01 00 00 00 00 00 00 00 00 00", "0"},
    {"negative pseudo-denormal 80-bit", Stored::kExtended, "00 00 00 00 00 00 00 80 00 80", "0"},
    {"80-bit zero", Stored::kExtended, "00 00 00 00 00 00 00 00 00 00", "0"},
    {"80-bit 1", Stored::kExtended, "00 00 00 00 00 00 00 80 FF 3F", "1"},
    {"80-bit infinity", Stored::kExtended, "00 00 00 00 00 00 00 80 FF FF", "-INF"},
    {"80-bit pseudo-infinity", Stored::kExtended, "01 00 00 00 00 00 00 00 FF 7F", "INF"},
    {"80-bit NaN", Stored::kExtended, "00 00 00 00 00 00 00 C0 FF FF", "NAN"},
    {"largest 80-bit", Stored::kExtended, "FF FF FF FF FF FF FF FF FE 7F", "1.18973149535723E4932"},
    {"smallest normal 80-bit", Stored::kExtended, "00 00 00 00 00 00 00 80 01 00",
     "3.36210314311209E-4932"},
    // The notation switches at exponents 15 and -3 of the rounded value.
    {"123456789012345", Stored::kDouble, "40 DE 77 83 21 12 DC 42", "123456789012345"},
    {"-0.00012345", Stored::kDouble, "68 DC E5 6C 4B 2E 20 BF", "-0.00012345"},
    {"0.5", Stored::kDouble, "00 00 00 00 00 00 E0 3F", "0.5"},
    {"1E100", Stored::kDouble, "7D C3 94 25 AD 49 B2 54", "1E100"},
    // Rounding that carries out of the first digit, in each notation.
    {"99999.99999999999", Stored::kDouble, "FF FF FF FF FF 69 F8 40", "100000"},
    {"-999999999.9999999", Stored::kDouble, "FF FF FF FF 64 CD CD C1", "-1000000000"},
    {"0.00009999999999999999", Stored::kDouble, "2C 43 1C EB E2 36 1A 3F", "0.0001"},
    {"-1E-100", Stored::kDouble, "30 05 8E E4 2E FF 2B AB", "-1E-100"},
};

TEST(FormatFloatGeneralTest, WorkedExamples) {
  SeparatorOverride dot('.');
  for (const FloatCase& c : kFloatCases) {
    EXPECT_EQ(c.text, FormatFloatGeneral(Load(c.kind, c.hex))) << c.value << " stored as " << c.hex;
  }
}

// `count` is a currency amount in units of 1/10000, and `text` is the rendering of that count, not
// of the amount: 12.5 is held as 125000 and prints as "125000".
struct CurrencyCase {
  std::int64_t count;
  const char* text;
};

TEST(FormatFloatGeneralTest, CurrencyCountsThroughExtended) {
  SeparatorOverride dot('.');
  const CurrencyCase cases[] = {
      {125000, "125000"},  // the amount 12.5
      {15000, "15000"},
      {0, "0"},
      {-15000, "-15000"},
      {999999999999999, "999999999999999"},
      {std::numeric_limits<std::int64_t>::max(), "9.22337203685478E18"},
      {std::numeric_limits<std::int64_t>::min(), "-9.22337203685478E18"},
  };
  for (const CurrencyCase& c : cases) {
    // The two extremes have 19 digits, more than the 15 kept, so they come out in exponent
    // notation; the counts up to 999999999999999 print in full.
    EXPECT_EQ(c.text, FormatFloatGeneral(CurrencyToExtended(c.count))) << c.count;
  }
  // Below 10^15 the two roundings give the count back exactly.
  for (std::int64_t count : {std::int64_t{1}, std::int64_t{-7}, std::int64_t{999999999999999},
                             std::int64_t{-123456789012345}}) {
    const Extended80 exact = Extended80::FromInt64(count);
    const Extended80 result = CurrencyToExtended(count);
    // Compares the stored fields rather than the text, because 15 digits would hide a difference
    // in the lowest bits of a 64-bit significand.
    EXPECT_EQ(exact.significand, result.significand) << count;
    EXPECT_EQ(exact.sign_exponent, result.sign_exponent) << count;
  }
}

TEST(FormatFloatGeneralTest, AppendAddsToExistingText) {
  SeparatorOverride dot('.');
  std::string out = "Value = ";
  AppendFloatGeneral(out, Extended80::FromDouble(-2.5));
  EXPECT_EQ("Value = -2.5", out);
}

// The separator stands between digits in plain and in exponent notation alike. Values with a
// single digit before the exponent, or without a fraction, such as 1E20 and 100, must show none.
TEST(FormatFloatGeneralTest, UsesTheDecimalSeparatorInForce) {
  SeparatorOverride comma(',');
  EXPECT_EQ("12,5", FormatFloatGeneral(Extended80::FromDouble(12.5)));
  EXPECT_EQ("1,5E-7", FormatFloatGeneral(Extended80::FromDouble(1.5E-7)));
  EXPECT_EQ("0,0001", FormatFloatGeneral(Extended80::FromDouble(0.0001)));
  EXPECT_EQ("1E20", FormatFloatGeneral(Extended80::FromDouble(1E20)));
  EXPECT_EQ("100", FormatFloatGeneral(Extended80::FromDouble(100)));
}

TEST(FormatFloatGeneralTest, UnnormalIsAnInvalidOperation) {
  // E = 16383 with only bit 62 set: the integer bit is clear.
  const Extended80 unnormal = Load(Stored::kExtended, "00 00 00 00 00 00 00 40 FF 3F");
  // The clear integer bit is an error just for exponents between the two extremes. With exponent
  // 0x7FFF the same pattern renders as an infinity, and with exponent 0 the value renders as "0",
  // as the rows of kFloatCases show.
  EXPECT_THROW_MSG(FormatFloatGeneral(unnormal), EInvalidOp, "Invalid floating point operation");
  EXPECT_THROW_MSG(ToFloatDecimal(unnormal, 15), EInvalidOp, "Invalid floating point operation");
  EXPECT_THROW_MSG(ScaleByPowerOfTen(unnormal, 3), EInvalidOp, "Invalid floating point operation");
  // A zero significand under a non-zero exponent is unnormal too.
  const Extended80 pseudo_zero = Load(Stored::kExtended, "00 00 00 00 00 00 00 00 01 00");
  EXPECT_THROW_MSG(FormatFloatGeneral(pseudo_zero), EInvalidOp, "Invalid floating point operation");
}

// The digits are read as a fraction: the value is 0.digits times 10^exponent. So "25" with
// exponent 1 is 2.5, and "1" with exponent 21 is 1E20. Trailing zeros are stripped, and zero has
// no digits at all.
struct DecimalCase {
  const char* value;
  Extended80 x;
  int precision;
  FloatDecimal::Kind kind;
  int exponent;
  bool negative;
  const char* digits;
};

TEST(ToFloatDecimalTest, Fields) {
  using Kind = FloatDecimal::Kind;
  // For 2^-681 the estimate is -204 although the value is 0.9967E-205, so the scaled integer has
  // 17 digits and is padded to 18. The leading zero then counts as one of the 15 digits, which
  // leaves 14 significant ones.
  const DecimalCase cases[] = {
      {"1E20", Extended80::FromDouble(1E20), 15, Kind::kNumber, 21, false, "1"},
      // Estimated one too low, then corrected.
      {"single 0.1", Extended80::FromSingle(0.1f), 15, Kind::kNumber, 0, false, "100000001490116"},
      // Estimated one too high, left so.
      {"2^-681", Extended80::FromDouble(0x1p-681), 15, Kind::kNumber, -204, false,
       "099671949510976"},
      {"-2.5", Extended80::FromDouble(-2.5), 15, Kind::kNumber, 1, true, "25"},
      {"negative zero", Extended80::FromDouble(-0.0), 15, Kind::kNumber, 0, false, ""},
      {"-infinity", Extended80::FromDouble(-HUGE_VAL), 15, Kind::kInfinity, 0, true, ""},
      {"negative NaN", Extended80::FromDouble(-std::numeric_limits<double>::quiet_NaN()), 15,
       Kind::kNaN, 0, false, ""},
      // The carry runs out of the first digit.
      {"0.96, 1 digit", Extended80::FromDouble(0.96), 1, Kind::kNumber, 1, false, "1"},
      {"-9.5, 1 digit", Extended80::FromDouble(-9.5), 1, Kind::kNumber, 2, true, "1"},
      // Only the digit after the last one kept decides: 0.1249... keeps 0.12.
      {"0.1249, 2 digits", Extended80::FromDouble(0.1249), 2, Kind::kNumber, 0, false, "12"},
      {"0.125, 2 digits", Extended80::FromDouble(0.125), 2, Kind::kNumber, 0, false, "13"},
      {"1/3, 18 digits", Extended80::FromDouble(1.0 / 3), 18, Kind::kNumber, 0, false,
       "333333333333333315"},
  };
  for (const DecimalCase& c : cases) {
    const FloatDecimal r = ToFloatDecimal(c.x, c.precision);
    EXPECT_EQ(c.kind, r.kind) << c.value;
    EXPECT_EQ(c.exponent, r.exponent) << c.value;
    EXPECT_EQ(c.negative, r.negative) << c.value;
    EXPECT_EQ(c.digits, r.digits) << c.value;
  }
}

TEST(ScaleByPowerOfTenTest, ExactAndSpecialValues) {
  const Extended80 three = Extended80::FromInt64(3);
  const Extended80 scaled = ScaleByPowerOfTen(three, 20);
  // 3E20 is exact in a double, since 3 times 5^20 needs 49 bits, so its widening gives the
  // expected bits without a rounding of its own. Dividing by 10^20 must then return exactly 3.
  EXPECT_EQ(Extended80::FromDouble(3E20).significand, scaled.significand);
  EXPECT_EQ(Extended80::FromDouble(3E20).sign_exponent, scaled.sign_exponent);
  const Extended80 back = ScaleByPowerOfTen(scaled, -20);
  EXPECT_EQ(three.significand, back.significand);
  EXPECT_EQ(three.sign_exponent, back.sign_exponent);
  EXPECT_EQ(three.significand, ScaleByPowerOfTen(three, 0).significand);

  const Extended80 zero = Extended80::FromDouble(0.0);
  EXPECT_EQ(0u, ScaleByPowerOfTen(zero, 300).significand);
  const Extended80 infinity = Extended80::FromDouble(HUGE_VAL);
  EXPECT_EQ(infinity.sign_exponent, ScaleByPowerOfTen(infinity, -300).sign_exponent);
  // Out of the 80-bit range: an infinity above, the subnormals below.
  const Extended80 huge =
      ScaleByPowerOfTen(Load(Stored::kExtended, "00 00 00 00 00 00 00 80 FE 7F"), 10);
  // An exponent field of 0x7FFF with just the integer bit set is positive infinity, so the
  // overflow must leave no stray fraction bits that would turn it into a NaN.
  EXPECT_EQ(0x7FFF, huge.sign_exponent);
  EXPECT_EQ(0x8000000000000000u, huge.significand);
  // The result is near 1E-4940, below the smallest normal 80-bit value of about 3.36E-4932 but
  // still above the smallest subnormal. Hence the exponent field is 0 while the significand is
  // not.
  const Extended80 tiny = ScaleByPowerOfTen(Extended80::FromDouble(1E-300), -4640);
  EXPECT_EQ(0, tiny.BiasedExponent());
  EXPECT_NE(0u, tiny.significand);
}

TEST(ExtendedWideningTest, SinglesAndDoublesBecomeNormal) {
  // The smallest subnormal double, 2^-1074, and single, 2^-149.
  const Extended80 d = Extended80::FromDouble(std::numeric_limits<double>::denorm_min());
  // A subnormal holds its value in low fraction bits. Widening must shift the leading one up to
  // bit 63 and lower the exponent to match, because the 80-bit exponent range has room for it.
  EXPECT_EQ(0x8000000000000000u, d.significand);
  EXPECT_EQ(16383 - 1074, d.sign_exponent);
  const Extended80 f = Extended80::FromSingle(-std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(0x8000000000000000u, f.significand);
  EXPECT_EQ(0x8000 | (16383 - 149), f.sign_exponent);
  // The magnitude 2^63 has no positive int64 counterpart, so the conversion must not go through a
  // signed negation. It is a single bit: significand 2^63 with exponent 63.
  const Extended80 one = Extended80::FromInt64(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(0x8000000000000000u, one.significand);
  EXPECT_EQ(0x8000 | (16383 + 63), one.sign_exponent);

  unsigned char bytes[10];
  Extended80::FromDouble(-2.5).ToBytes(bytes);
  // -2.5 is -1.25 times 2^1, so the significand is 0xA000000000000000 and the sign with the biased
  // exponent 16384 is 0xC000. The significand is written first, and both parts go low byte first.
  EXPECT_EQ(Hex("00 00 00 00 00 00 00 A0 00 C0"), std::string(reinterpret_cast<char*>(bytes), 10));
}

struct IntegerCase {
  std::int64_t value;
  const char* text;
};

// Covers a change in the number of digits (7, 10, -99, 100), the limits of 32 bits, and the int64
// minimum, whose magnitude does not fit the signed type.
TEST(FormatIntegerTest, Decimal) {
  const IntegerCase cases[] = {
      {0, "0"},
      {-1, "-1"},
      {7, "7"},
      {10, "10"},
      {-99, "-99"},
      {100, "100"},
      {1234567890, "1234567890"},
      {2147483647, "2147483647"},
      {-2147483648LL, "-2147483648"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const IntegerCase& c : cases) EXPECT_EQ(c.text, FormatInteger(c.value));
  std::string out = "[";
  AppendInteger(out, -42);
  EXPECT_EQ("[-42", out);
}

// Just enough of a big unsigned integer to hold 10^4608 exactly.
class BigInteger {
 public:
  // Limbs are kept least significant first.
  explicit BigInteger(std::uint32_t value) : limbs_{value} {}

  // Schoolbook multiplication by one limb. The largest product plus the largest carry is (2^32 -
  // 1)^2 + (2^32 - 1), which is below 2^64, so the sum cannot overflow. A limb is appended just
  // for a non-zero carry, so the last limb stays non-zero as long as value and factor are, which
  // BitLength relies on.
  void MultiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  int BitLength() const {
    // Counts from the highest set bit: for 10 in one limb there are 28 leading zeros, giving 32 -
    // 28 = 4 bits.
    return static_cast<int>(32 * limbs_.size()) - std::countl_zero(limbs_.back());
  }
  // `index` must lie within the stored limbs; there is no bounds check, so RoundedPowerOfTen tests
  // for negative positions first.
  bool Bit(int index) const { return ((limbs_[index / 32] >> (index % 32)) & 1) != 0; }

 private:
  std::vector<std::uint32_t> limbs_;
};

// 10^n rounded to a 64-bit significand, ties to even, from the exact integer.
SoftExtended RoundedPowerOfTen(const BigInteger& power, bool* exact) {
  const int length = power.BitLength();
  std::uint64_t significand = 0;
  for (int i = 0; i < 64; ++i) {
    const int index = length - 1 - i;
    // Positions below bit 0 are filled with zeros, which leaves short powers with the top bit set
    // too. 10 is 1010 in binary and becomes 0xA000000000000000 with exponent 3.
    significand = (significand << 1) | (index >= 0 && power.Bit(index) ? 1 : 0);
  }
  int exponent = length - 1;
  // Bits length-1 down to length-64 are kept, so this is the position just below them. It is
  // negative when the power has 64 bits or fewer, and then nothing is dropped.
  const int first_dropped = length - 65;
  bool half = first_dropped >= 0 && power.Bit(first_dropped);
  bool sticky = false;
  // Whether anything is set below the half bit separates a true tie, which goes to the even
  // neighbour, from a value above it, which always rounds up.
  for (int i = first_dropped - 1; i >= 0 && !sticky; --i) sticky = power.Bit(i);
  *exact = !half && !sticky;
  if (half && (sticky || (significand & 1) != 0)) {
    ++significand;
    // Adding one to a significand of all ones wraps to 0. The true result is the next power of
    // two, so the top bit is set again and the exponent goes up by one.
    if (significand == 0) {
      significand = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  return SoftExtended{significand, exponent, false};
}

// The three tables split an exponent n below 5120 as n % 32, then 32 times (n / 32) % 16, then 512
// times n / 512. For example 1000 = 8 + 15*32 + 1*512. The loop builds each power from the one
// before, up to 10^4608, the last entry of LargePowers.
TEST(PowerTablesTest, EveryEntryIsTheRoundedPowerOfTen) {
  BigInteger power(1);
  for (int n = 0; n <= 4608; ++n) {
    if (n > 0) power.MultiplyBy(10);
    const SoftExtended* entry = nullptr;
    if (n < 32) {
      entry = &SmallPowers[n];
    } else if (n % 32 == 0 && n < 512) {
      entry = &MediumPowers[n / 32];
    } else if (n % 512 == 0) {
      entry = &LargePowers[n / 512];
    }
    // At n = 0 the first branch above picks SmallPowers[0], so the entries for 10^0 in the other
    // two tables need this check of their own.
    if (n == 0) {
      EXPECT_EQ(0x8000000000000000u, MediumPowers[0].significand);
      EXPECT_EQ(0, MediumPowers[0].exponent);
      EXPECT_EQ(0x8000000000000000u, LargePowers[0].significand);
      EXPECT_EQ(0, LargePowers[0].exponent);
    }
    if (entry == nullptr) continue;
    bool exact = false;
    const SoftExtended expected = RoundedPowerOfTen(power, &exact);
    EXPECT_EQ(expected.significand, entry->significand) << "10^" << n;
    EXPECT_EQ(expected.exponent, entry->exponent) << "10^" << n;
    EXPECT_FALSE(entry->negative) << "10^" << n;
    // 10^n is 5^n times a power of two, so it is exact as long as 5^n fits 64 bits. 5^27 is about
    // 7.45E18 and fits, while 5^28 is about 3.7E19 and does not.
    EXPECT_EQ(n <= 27, exact) << "10^" << n;
  }
}

// The text of FormatFloatGeneral spelled out plainly from the digits that
// ToFloatDecimal, the procedure step by step, gives.
std::string PlainText(const FloatDecimal& r, char separator) {
  if (r.kind == FloatDecimal::Kind::kInfinity) return r.negative ? "-INF" : "INF";
  if (r.kind == FloatDecimal::Kind::kNaN) return "NAN";
  std::string out = r.negative ? "-" : "";
  const int d = r.exponent;
  const std::string& g = r.digits;
  const int n = static_cast<int>(g.size());
  // The first digit has the weight 10^(d-1), hence the written exponent. "123456789012346" with d
  // = 16 gives 1.23456789012346E15. A leading zero digit is kept: "099671949510976" with d = -204
  // gives 0.99671949510976E-205.
  if (d > 15 || d < -3) {
    out += g.substr(0, 1);
    if (n > 1) out += separator + g.substr(1);
    out += "E" + std::to_string(d - 1);
  } else if (d >= 1) {
    // The digits come without trailing zeros, so an integer can have fewer digits than places: "1"
    // with d = 3 takes its digit and two filling zeros to give 100. With more digits than places,
    // "125" and d = 2, the rest follows the separator: 12.5.
    out += g.substr(0, static_cast<std::size_t>(std::min(d, n)));
    out.append(static_cast<std::size_t>(std::max(0, d - n)), '0');
    if (n > d) out += separator + g.substr(static_cast<std::size_t>(d));
  } else {
    out += "0";
    // Puts -d zeros between the separator and the digits: "12345" with d = -3 gives 0.00012345.
    // Zero arrives here with d = 0 and no digits, and stays a bare "0".
    if (n > 0) out += separator + std::string(static_cast<std::size_t>(-d), '0') + g;
  }
  return out;
}

// FormatFloatGeneral, whose digits come by a shorter way, against the
// procedure step by step, over values chosen where the shorter way could
// go wrong.
class RenderingAgainstProcedure : public ::testing::Test {
 protected:
  void Check(const Extended80& x) {
    const std::string expected = PlainText(ToFloatDecimal(x, 15), '.');
    const std::string actual = FormatFloatGeneral(x);
    // `failures_` is raised just when the texts differ, and the first ten differences are
    // reported. Later ones stay silent, but the test has failed by then.
    if (actual != expected && ++failures_ <= 10) {
      char bits[64];
      std::snprintf(bits, sizeof bits, "%04X %016llX", x.sign_exponent,
                    static_cast<unsigned long long>(x.significand));
      ADD_FAILURE() << bits << ": rendered " << actual << ", procedure " << expected;
    }
    ++checked_;
  }
  void CheckDouble(double value) { Check(Extended80::FromDouble(value)); }
  void CheckSingle(float value) { Check(Extended80::FromSingle(value)); }
  // A positive normal `value` and its `steps` neighbours on either side.
  void CheckAround(const Extended80& value, int steps) {
    Check(value);
    Extended80 up = value;
    Extended80 down = value;
    for (int i = 0; i < steps; ++i) {
      // Stepping up from a significand of all ones wraps to 0, so the next value is 2^63 with the
      // exponent one higher. Stepping down from 2^63 would clear the integer bit and make an
      // unnormal, so it moves to all ones with the exponent one lower. The plain increments of
      // sign_exponent rely on a clear sign bit.
      if (++up.significand == 0) {
        up.significand = std::uint64_t{1} << 63;
        ++up.sign_exponent;
      }
      if (--down.significand == (std::uint64_t{1} << 63) - 1) {
        down.significand = ~std::uint64_t{0};
        --down.sign_exponent;
      }
      // Neighbours that ran into the infinity exponent or down to exponent 0 are skipped, so the
      // checks stay on normal values.
      if (up.BiasedExponent() < 0x7FFF) Check(up);
      if (down.BiasedExponent() > 0) Check(down);
    }
  }

  // Must stay in force for the whole test, since Check passes a fixed '.' to PlainText while
  // FormatFloatGeneral uses the process-wide separator.
  SeparatorOverride dot_{'.'};
  // The fixed seed makes each run draw the same values, so a reported failure can be reproduced.
  // The fixture is built anew for each test, so tests do not shift each other's sequence.
  std::mt19937_64 random_{20261216};
  int checked_ = 0;
  int failures_ = 0;
};

TEST_F(RenderingAgainstProcedure, RandomBitPatterns) {
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random_();
    CheckDouble(std::bit_cast<double>(bits));
    CheckSingle(std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32)));
    // Any 80-bit pattern, specials and unnormals aside; and the range of
    // doubles near 1, where the exponent takes one factor of ten or two.
    const std::uint16_t exponent = static_cast<std::uint16_t>(1 + random_() % 32766);
    // Forcing the top bit keeps the value normal; with it clear, these exponents would make an
    // unnormal, and the conversion would throw instead of returning text.
    Check(Extended80{random_() | (std::uint64_t{1} << 63),
                     static_cast<std::uint16_t>(exponent | (bits & 0x8000))});
    Check(Extended80{random_() | (std::uint64_t{1} << 63),
                     static_cast<std::uint16_t>(16383 - 200 + random_() % 400)});
  }
  // Four checks in each of 100000 rounds; a wrong total means that some values were not compared.
  EXPECT_EQ(400000, checked_);
}

// Decimals with few digits, as forms mostly hold, in every width.
TEST_F(RenderingAgainstProcedure, ShortDecimals) {
  for (int i = 0; i < 50000; ++i) {
    // The second draw shifts the first by 0 to 63 bits, which spreads the integers over all sizes.
    // Unshifted draws would nearly all have 18 or more digits. With a shift of 0 the cast can give
    // a negative number.
    const double units = static_cast<double>(static_cast<std::int64_t>(random_() >> (random_() % 64)));
    const int scale = static_cast<int>(random_() % 40) - 20;
    CheckDouble(units * std::pow(10.0, scale));
    CheckDouble(-units / std::pow(10.0, scale));
    // `scale % 10` keeps the power within 10^-9 to 10^9, so the product stays well inside the
    // range of a single and does not become infinity.
    CheckSingle(static_cast<float>(units * std::pow(10.0, scale % 10)));
  }
}

// Powers of ten and of two and their closest neighbours, in every format:
// where the decimal exponent estimate is off by one, where N reaches 10^18
// and where the rounding carries out of the first digit.
TEST_F(RenderingAgainstProcedure, PowersOfTenAndTwo) {
  const Extended80 one = Extended80::FromInt64(1);
  // Both ends lie within the normal 80-bit range, about 3.36E-4932 to 1.19E4932, so the scaled
  // value is a proper starting point for CheckAround.
  for (int m = -4931; m <= 4931; ++m) CheckAround(ScaleByPowerOfTen(one, m), 3);
  for (int e = 1; e < 32767; ++e) CheckAround(Extended80{std::uint64_t{1} << 63, static_cast<std::uint16_t>(e)}, 2);
  for (int m = -323; m <= 308; ++m) {
    // Both renderings get the same x, so the check holds even if pow does not return the double
    // nearest to the power; the neighbours on both sides widen the net.
    const double x = std::pow(10.0, m);
    CheckDouble(x);
    CheckDouble(std::nextafter(x, 0.0));
    CheckDouble(std::nextafter(x, HUGE_VAL));
  }
  for (int m = -45; m <= 38; ++m) {
    const float x = std::pow(10.0f, static_cast<float>(m));
    CheckSingle(x);
    CheckSingle(std::nextafter(x, 0.0f));
    CheckSingle(std::nextafter(x, HUGE_VALF));
  }
}

// Values whose 18-digit N ends at the rounding boundary of the fifteenth
// digit (…499, …500, …501), in every decimal exponent, among them the runs
// of nines that carry out of the first digit.
TEST_F(RenderingAgainstProcedure, NearRoundingBoundaries) {
  const std::uint64_t kHeads[] = {999999999999999, 100000000000000, 123456789012345};
  const std::uint64_t kTails[] = {0, 499, 500, 501, 999};
  for (int d = -4930; d <= 4930; ++d) {
    // Always has 15 digits, so that head * 1000 + tail has 18 and the tail falls exactly behind
    // the fifteenth digit.
    const std::uint64_t random_head = 100000000000000 + random_() % 900000000000000;
    for (std::uint64_t head : {kHeads[0], kHeads[1], kHeads[2], random_head}) {
      for (std::uint64_t tail : kTails) {
        const Extended80 n = Extended80::FromInt64(static_cast<std::int64_t>(head * 1000 + tail));
        // Scaling by d - 18 gives 0.N times 10^d, which the conversion scales back to about N. For
        // head 999999999999999 and tail 500 it must round up to a single 1 with the exponent one
        // higher. The scaling itself rounds, so the neighbours are checked as well.
        CheckAround(ScaleByPowerOfTen(n, d - 18), 1);
      }
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t head = kHeads[i % 3];
    const double x = static_cast<double>(head) * std::pow(10.0, static_cast<int>(random_() % 600) - 315);
    CheckDouble(x);
    CheckDouble(std::nextafter(x, 0.0));
    CheckDouble(std::nextafter(x, HUGE_VAL));
  }
}

// Subnormal singles and doubles, which widen to normal 80-bit values.
TEST_F(RenderingAgainstProcedure, Subnormals) {
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random_();
    // The mask clears the eleven exponent bits and keeps the sign and the 52 fraction bits.
    CheckDouble(std::bit_cast<double>(bits & 0x800FFFFFFFFFFFFF));
    // Shifting by 12 to 63 clears the exponent field and leaves fractions of ever fewer bits, so
    // the leading one must be moved up over varying distances. The sign bit is then put back.
    CheckDouble(std::bit_cast<double>((bits & 0x8000000000000000) | (bits >> (12 + i % 52))));
    CheckSingle(std::bit_cast<float>(static_cast<std::uint32_t>(bits) & 0x807FFFFFu));
  }
}

// Currency counts: the exact shortcut of CurrencyToExtended against both
// roundings, around the largest count it takes and at the extremes.
TEST_F(RenderingAgainstProcedure, CurrencyCounts) {
  auto check = [&](std::int64_t count) {
    const SoftExtended ten_thousand = SmallPowers[4];
    // The reference takes the long way: the product with 10^4 is rounded to 64 bits, and then so
    // is the quotient. Folding the two steps together would lose the roundings that the result
    // must show.
    const SoftExtended stepwise = Divide(Multiply(SoftExtended::FromInt64(count), ten_thousand), ten_thousand);
    const Extended80 x = CurrencyToExtended(count);
    // Zero needs the exponent field 0; adding the bias there would give a zero significand under a
    // non-zero exponent, which the conversion rejects as unnormal.
    Extended80 expected{stepwise.significand, static_cast<std::uint16_t>(
                                                   (stepwise.negative ? 0x8000 : 0) |
                                                   (stepwise.IsZero() ? 0 : stepwise.exponent + 16383))};
    // A failed ASSERT leaves the lambda, not the test, so Check is skipped for this count while
    // the loops carry on.
    ASSERT_EQ(expected.significand, x.significand) << count;
    ASSERT_EQ(expected.sign_exponent, x.sign_exponent) << count;
    Check(x);
  };
  // The largest count whose product with 10000 still fits 64 bits, 1844674407370955. Up to here
  // the multiplication loses nothing, so the counts on both sides of it exercise both paths.
  constexpr std::int64_t kLargestExact = static_cast<std::int64_t>(UINT64_MAX / 10000);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t middle : {std::int64_t{0}, std::int64_t{999999999999999}, kLargestExact}) {
    for (std::int64_t count = middle - 1000; count <= middle + 1000; ++count) {
      check(count);
      check(-count);
    }
  }
  for (std::int64_t i = 0; i <= 2000; ++i) {
    check(kMax - i);
    // Walks up from the int64 minimum, written as -kMax - 1 because its positive counterpart does
    // not exist.
    check(-kMax - 1 + i);
  }
  for (int i = 0; i < 50000; ++i) {
    const auto count = static_cast<std::int64_t>(random_() >> (random_() % 64));
    // The int64 minimum keeps its sign, as negating it would overflow.
    check(i % 2 == 0 || count == std::numeric_limits<std::int64_t>::min() ? count : -count);
  }
}

#if defined(__x86_64__) && LDBL_MANT_DIG == 64

// The same procedure step by step on the x87 unit, whose long double
// arithmetic rounds every operation to a 64-bit significand.
class HardwareReference {
 public:
  // The member arrays have fixed sizes of 32, 16 and 10 and are filled by the sizes of the shared
  // tables, so a larger table needs a larger array here.
  HardwareReference() {
    for (std::size_t i = 0; i < SmallPowers.size(); ++i) small_[i] = ToLongDouble(SmallPowers[i]);
    for (std::size_t i = 0; i < MediumPowers.size(); ++i) medium_[i] = ToLongDouble(MediumPowers[i]);
    for (std::size_t i = 0; i < LargePowers.size(); ++i) large_[i] = ToLongDouble(LargePowers[i]);
  }

  static long double ToLongDouble(const SoftExtended& value) {
    // The significand is an integer with its leading one at bit 63, hence the 63 taken off the
    // exponent. All 64 bits fit a long double, so nothing is rounded. `negative` is not looked at,
    // as the powers are positive.
    return ldexpl(static_cast<long double>(value.significand), value.exponent - 63);
  }
  static long double ToLongDouble(const Extended80& value) {
    unsigned char bytes[10];
    value.ToBytes(bytes);
    long double result = 0;
    // The x87 value takes the first ten bytes of the 16 that a long double occupies; the rest is
    // padding.
    std::memcpy(&result, bytes, sizeof bytes);
    return result;
  }
  static Extended80 ToExtended(long double value) {
    unsigned char bytes[16];
    std::memcpy(bytes, &value, sizeof value);
    return Extended80::FromBytes(bytes);
  }

  // Applies the factors in the order small, medium, large. Each step rounds, so another order
  // could change the last bit and no longer match the software. A negative k divides by the
  // positive powers, because 10^-n has no exact binary form: k = -1000 divides by 10^8, 10^480 and
  // 10^512 in turn.
  long double Scale(long double y, int k) const {
    if (k == 0) return y;
    const int n = k < 0 ? -k : k;
    auto step = [&](long double factor) { y = k > 0 ? y * factor : y / factor; };
    step(small_[n % 32]);  // a multiplication by 1 included
    if ((n / 32) % 16 != 0) step(medium_[(n / 32) % 16]);
    if (n / 512 != 0) step(large_[n / 512]);
    return y;
  }

  FloatDecimal ToFloatDecimal(const Extended80& x, int precision) const {
    FloatDecimal r;
    const int biased = x.BiasedExponent();
    // Exponent field 0 covers zero, subnormals and pseudo-denormals; they share the default
    // result, a zero without sign or digits.
    if (biased == 0) return r;
    if (biased == 0x7FFF) {
      // A clear integer bit counts as infinity whatever the other bits hold, and so does an empty
      // fraction. What remains, an integer bit with a non-zero fraction, is a NaN and gets no
      // sign.
      if ((x.significand >> 63) == 0 || (x.significand << 1) == 0) {
        r.kind = FloatDecimal::Kind::kInfinity;
        r.negative = x.Negative();
      } else {
        r.kind = FloatDecimal::Kind::kNaN;
      }
      return r;
    }
    const int e = biased - 16383;
    // 19728 / 65536 is close to log10(2), so this estimates the decimal exponent from the binary
    // one. For e = -4, as in 0.1, the shift rounds -1.2 down to -2 and d is -1, one too low. For e
    // = -681 it gives -204, one too high.
    int d = ((e * 19728) >> 16) + 1;
    long double n = rintl(Scale(fabsl(ToLongDouble(x)), 18 - d));
    // An estimate one too low yields 19 digits. Dividing by ten brings N back to 18 and raises d;
    // for 0.1 that turns d = -1 into 0. An estimate one too high is not corrected.
    if (n >= 1E18L) {
      n = n / 10.0L;
      ++d;
    }
    // The division above can leave a fraction, so N is rounded a second time; without a division
    // it is an integer already and does not change.
    n = rintl(n);
    char g[32];
    // The zero padding matters when the estimate was one too high: N then has 17 digits, and the
    // leading zero keeps each digit in its place.
    std::snprintf(g, sizeof g, "%018llu", static_cast<unsigned long long>(n));
    const int p = precision;
    std::string digits(g, static_cast<std::size_t>(p));
    // Just the next digit decides, so 0.1249 at two digits keeps 12. At 18 digits there is no next
    // one and nothing is rounded.
    if (p < 18 && g[p] >= '5') {
      while (!digits.empty() && digits.back() == '9') digits.pop_back();
      // Every kept digit was a nine: 0.96 at one digit drops the 9 and becomes "1" with d raised
      // from 0 to 1.
      if (digits.empty()) {
        digits = "1";
        ++d;
      } else {
        // The last digit is not a nine here, so the increment stays within '1' to '9' and leaves
        // no trailing zero to strip.
        ++digits.back();
      }
    } else {
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
    }
    r.exponent = static_cast<std::int16_t>(d);
    r.negative = !digits.empty() && x.Negative();
    r.digits = digits;
    return r;
  }

 private:
  long double small_[32];
  long double medium_[16];
  long double large_[10];
};

std::string Describe(const Extended80& x) {
  char text[64];
  std::snprintf(text, sizeof text, "%04X %016llX", x.sign_exponent,
                static_cast<unsigned long long>(x.significand));
  return text;
}

class HardwareComparison : public ::testing::Test {
 protected:
  void SetUp() override {
    // Precision control 64 bits, rounding to nearest.
    std::uint16_t control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    // With lower precision or another rounding mode the x87 results would be no reference. A
    // failed ASSERT in SetUp keeps the test body from running.
    ASSERT_EQ(0x300, control & 0xF00);
  }

  void Check(const Extended80& x) {
    CheckWithPrecision(x, 15);
    // Every eighth value also with another precision, 1 to 18 in turn.
    if (checked_ % 8 == 0) CheckWithPrecision(x, 1 + checked_ / 8 % 18);
    ++checked_;
  }
  void CheckWithPrecision(const Extended80& x, int precision) {
    const FloatDecimal soft = testing::ToFloatDecimal(x, precision);
    const FloatDecimal hard = reference_.ToFloatDecimal(x, precision);
    const bool same = soft.kind == hard.kind && soft.exponent == hard.exponent &&
                      soft.negative == hard.negative && soft.digits == hard.digits;
    if (!same && ++failures_ <= 10) {
      ADD_FAILURE() << Describe(x) << " precision " << precision << ": software " << soft.digits
                    << " E" << soft.exponent << (soft.negative ? " -" : " +") << ", hardware "
                    << hard.digits << " E" << hard.exponent << (hard.negative ? " -" : " +");
    }
    // The rendering, whose digits take a shorter way, against the hardware too.
    if (precision == 15 && FormatFloatGeneral(x) != PlainText(hard, '.') && ++failures_ <= 10) {
      ADD_FAILURE() << Describe(x) << ": rendered " << FormatFloatGeneral(x) << ", hardware "
                    << PlainText(hard, '.');
    }
  }
  void CheckDouble(double value) { Check(Extended80::FromDouble(value)); }
  void CheckSingle(float value) { Check(Extended80::FromSingle(value)); }

  SeparatorOverride dot_{'.'};
  HardwareReference reference_;
  std::mt19937_64 random_{20240611};
  int checked_ = 0;
  int failures_ = 0;
};

TEST_F(HardwareComparison, RandomBitPatterns) {
  for (int i = 0; i < 30000; ++i) {
    const std::uint64_t bits = random_();
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    const double d = std::bit_cast<double>(bits);
    CheckSingle(f);
    CheckDouble(d);
    // The widenings agree with the hardware's loads (NaNs aside, which it
    // may quiet).
    if (f == f) {
      const Extended80 soft = Extended80::FromSingle(f);
      // Passing f as a long double makes the hardware do the widening, which is exact and gives
      // subnormals a normal form too.
      const Extended80 hard = HardwareReference::ToExtended(f);
      ASSERT_EQ(hard.significand, soft.significand) << f;
      ASSERT_EQ(hard.sign_exponent, soft.sign_exponent) << f;
    }
    if (d == d) {
      const Extended80 soft = Extended80::FromDouble(d);
      const Extended80 hard = HardwareReference::ToExtended(d);
      ASSERT_EQ(hard.significand, soft.significand) << d;
      ASSERT_EQ(hard.sign_exponent, soft.sign_exponent) << d;
    }
    // An 80-bit value anywhere in the exponent range.
    const std::uint16_t exponent = static_cast<std::uint16_t>(1 + random_() % 32766);
    const std::uint16_t sign = (random_() & 1) != 0 ? 0x8000 : 0;
    Check(Extended80{random_() | (std::uint64_t{1} << 63),
                     static_cast<std::uint16_t>(sign | exponent)});
  }
  EXPECT_EQ(90000, checked_);
}

// Values whose scaled form lies on, or one unit beside, a tie of the
// rounding to an integer, and 18-digit integers whose sixteenth digit sits
// at the rounding boundary.
TEST_F(HardwareComparison, NearRoundingTies) {
  const std::uint64_t kTails[] = {499, 500, 501, 999, 0, 50, 549};
  for (int i = 0; i < 6000; ++i) {
    const std::uint64_t head = random_() % 1000000000000000ULL;  // 15 digits
    // Even rounds go through the listed tails in turn, odd rounds take a random one.
    const std::uint64_t tail = (i % 2 == 0) ? kTails[i / 2 % 7] : random_() % 1000;
    const long double integer = static_cast<long double>(head * 1000 + tail);
    // The integer is below 10^18 and so below 2^60; one more bit for the half still fits the
    // 64-bit significand, which makes the tie exact.
    const long double tie = integer + 0.5L;
    const int d = static_cast<int>(random_() % 9800) - 4900;
    for (long double target : {integer, tie}) {
      // Undoes the scaling by 18 - d that the conversion applies, so that it lands on the target
      // or right beside it.
      const long double x = reference_.Scale(target, d - 18);
      Check(HardwareReference::ToExtended(x));
      Check(HardwareReference::ToExtended(nextafterl(x, 0)));
      Check(HardwareReference::ToExtended(nextafterl(x, HUGE_VALL)));
      // Narrowing is limited to exponents where the value cannot overflow the smaller type, here a
      // double and further down a single.
      if (d > -300 && d < 300) {
        const double xd = static_cast<double>(x);
        CheckDouble(xd);
        CheckDouble(nextafter(xd, 0));
        CheckDouble(nextafter(xd, HUGE_VAL));
      }
      if (d > -36 && d < 36) {
        const float xf = static_cast<float>(x);
        CheckSingle(xf);
        CheckSingle(nextafterf(xf, 0));
        CheckSingle(nextafterf(xf, HUGE_VALF));
      }
    }
  }
}

// A significand whose product with `factor` drops exactly half a unit when
// the product falls below 2^127 (then 63 bits are dropped), found through the
// inverse of the factor's odd part modulo a power of two. `top` fills the
// bits left free.
std::uint64_t TieSignificand(std::uint64_t factor, std::uint64_t top) {
  // With factor = odd * 2^zeros, a tie needs significand * odd to equal 2^(62 - zeros) modulo
  // 2^(63 - zeros). For 10, 0xA000000000000000, zeros is 61 and odd is 5, so the low two bits must
  // be 2: 2 * 5 = 10, which is 2 modulo 4. The factor must have more than its top bit set, or the
  // shift by 62 - zeros would be negative.
  const int zeros = std::countr_zero(factor);
  const std::uint64_t odd = factor >> zeros;
  std::uint64_t inverse = odd;  // right in the low 3 bits; each step doubles that
  // Each step doubles the number of correct low bits: 3, 6, 12, 24, 48, then more than the 64
  // needed.
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  const int low_bits = 63 - zeros;
  const std::uint64_t low = ((std::uint64_t{1} << (62 - zeros)) * inverse) &
                            ((std::uint64_t{1} << low_bits) - 1);
  return low | (top << low_bits) | (std::uint64_t{1} << 63);
}

// Values whose first multiplication by a factor of ten is an exact tie
// between two 64-bit significands.
TEST_F(HardwareComparison, MultiplicationTies) {
  int ties = 0;
  // At e = 56 the estimate is 17 and k is 1; from 57 on the scaling no longer multiplies, so there
  // is no product to tie.
  for (int e = -16382; e <= 56; ++e) {
    const int k = 18 - (((e * 19728) >> 16) + 1);
    if (k <= 0) continue;
    // Picks the first factor that can round, in the order of HardwareReference::Scale. Entry 0 of
    // each table is passed over, because multiplying by 1 is exact and TieSignificand cannot take
    // it.
    const SoftExtended& factor = k % 32 != 0          ? SmallPowers[k % 32]
                                 : (k / 32) % 16 != 0 ? MediumPowers[(k / 32) % 16]
                                                      : LargePowers[k / 512];
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::uint64_t significand = TieSignificand(factor.significand, random_());
      const unsigned __int128 product =
          static_cast<unsigned __int128>(significand) * factor.significand;
      // Below 2^127 the product has 127 bits and 63 are dropped, so the set bit 62 is exactly half
      // a unit. A larger product drops 64 bits, and the same bit is just a quarter, so it does not
      // count as a tie.
      if ((product >> 127) == 0) ++ties;
      Check(Extended80{significand, static_cast<std::uint16_t>(e + 16383)});
    }
  }
  // Guards the test itself: without enough real ties the comparisons above would pass without
  // trying the rule for ties.
  EXPECT_GT(ties, 5000);
}

// Powers of ten and of two, and their neighbours: where the decimal exponent
// estimate is off by one and where N reaches 10^18.
TEST_F(HardwareComparison, PowersOfTenAndTwo) {
  for (int m = -4931; m <= 4931; ++m) {
    long double x = reference_.Scale(1.0L, m);
    // Two steps down first, so that the five checked values run from two below the power to two
    // above it.
    for (int step = 0; step < 2; ++step) x = nextafterl(x, 0);
    for (int step = 0; step < 5; ++step, x = nextafterl(x, HUGE_VALL)) {
      Check(HardwareReference::ToExtended(x));
    }
  }
  for (int e = -16382; e <= 16383; ++e) {
    const long double x = ldexpl(1.0L, e);
    Check(HardwareReference::ToExtended(x));
    // At e = -16382 the neighbour below is subnormal, which the conversion gives as zero.
    Check(HardwareReference::ToExtended(nextafterl(x, 0)));
  }
  for (int e = -1074; e <= 1023; ++e) {
    const double x = ldexp(1.0, e);
    CheckDouble(x);
    CheckDouble(nextafter(x, 0));
  }
}

TEST_F(HardwareComparison, ScaleAndCurrency) {
  for (int k = -4900; k <= 4900; ++k) {
    // Random in the range from 1 up to 2, so results between about 10^-4900 and 2 * 10^4900 stay
    // normal and each step of the scaling can be compared bit for bit.
    const long double y = ldexpl(static_cast<long double>(random_() | (std::uint64_t{1} << 63)), -63);
    const Extended80 soft = ScaleByPowerOfTen(HardwareReference::ToExtended(y), k);
    const Extended80 hard = HardwareReference::ToExtended(reference_.Scale(y, k));
    ASSERT_EQ(hard.significand, soft.significand) << k;
    ASSERT_EQ(hard.sign_exponent, soft.sign_exponent) << k;
  }
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t count = static_cast<std::int64_t>(random_() >> (random_() % 64));
    const bool keep_sign = i % 2 == 0 || count == std::numeric_limits<std::int64_t>::min();
    const std::int64_t signed_count = keep_sign ? count : -count;
    // Evaluated from left to right, product first, with each operation rounded to 64 bits; the
    // order gives the two roundings that CurrencyToExtended has to reproduce.
    const long double hard_value = static_cast<long double>(signed_count) * 10000.0L / 10000.0L;
    const Extended80 soft = CurrencyToExtended(signed_count);
    const Extended80 hard = HardwareReference::ToExtended(hard_value);
    ASSERT_EQ(hard.significand, soft.significand) << signed_count;
    ASSERT_EQ(hard.sign_exponent, soft.sign_exponent) << signed_count;
  }
}

#endif  // x86-64 with x87 long double

}  // namespace
}  // namespace quillgate
