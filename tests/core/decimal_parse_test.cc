// Decimal numbers to extended, double and single: the nearest value, ties
// to even, subnormals, and the limits; and, where the C library's own
// conversions are correctly rounded (glibc), agreement with them on random
// numbers over the whole range.
#include "conversion/decimal_parse.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/test_support.h"

namespace quillgate {
namespace {

DecimalNumber Number(std::string_view digits, std::int64_t exponent, bool negative = false) {
  DecimalNumber number;
  number.digits = digits;
  number.exponent = exponent;
  number.negative = negative;
  return number;
}

// The same number as a reader that has read its digits gives it: split at
// a point, with their value when they fit 64 bits.
DecimalNumber ReadNumber(std::string_view digits, std::int64_t exponent) {
  DecimalNumber number = Number(digits.substr(0, digits.size() / 2), exponent);
  number.fraction_digits = digits.substr(digits.size() / 2);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos || digits.size() - first <= 19) {
    std::uint64_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    number.mantissa = value;
  }
  return number;
}

TEST(DecimalParse, ExtendedIsTheNearestValue) {
  struct Case {
    const char* digits;
    std::int64_t exponent;
    std::uint64_t significand;
    std::uint16_t sign_exponent;
  };
  const Case cases[] = {
      {"125", -1, 0xC800000000000000, 0x4002},                        // 12.5, exact
      {"1", -1, 0xCCCCCCCCCCCCCCCD, 0x3FFB},                          // 0.1, rounded up
      {"0", 0, 0, 0},                                                 // zero
      {"000", 5, 0, 0},                                               // zeros of any length
      {"18446744073709551615", 0, 0xFFFFFFFFFFFFFFFF, 0x403E},        // 2^64 - 1, exact
      {"18446744073709551617", 0, 0x8000000000000000, 0x403F},        // 2^64 + 1: the tie to even
      {"18446744073709551619", 0, 0x8000000000000002, 0x403F},        // 2^64 + 3: a tie, up to even
      {"118973149535723176502", 4912, 0xFFFFFFFFFFFFFFFF, 0x7FFE},    // the largest value
      {"336210314311209350626", -4952, 0x8000000000000000, 0x0001},   // the smallest normal
      {"336210314311209", -4946, 0x7FFFFFFFFFFFDA6D, 0x0000},         // its 15-digit text: subnormal
      {"3645199531882474602528", -4972, 0x0000000000000001, 0x0000},  // the least subnormal
      {"1", -4952, 0, 0},                                             // below half of it: zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + "E" + std::to_string(c.exponent));
    Extended80 value;
    ASSERT_TRUE(DecimalToExtended(Number(c.digits, c.exponent), value));
    EXPECT_EQ(c.significand, value.significand);
    EXPECT_EQ(c.sign_exponent, value.sign_exponent);
  }
  Extended80 negative;
  ASSERT_TRUE(DecimalToExtended(Number("25", -1, true), negative));
  EXPECT_EQ(0xC000, negative.sign_exponent);
}

TEST(DecimalParse, RefusesWhatTheFormatCannotHold) {
  Extended80 e;
  double d;
  float f;
  EXPECT_FALSE(DecimalToExtended(Number("119", 4930), e));  // beyond the largest extended
  EXPECT_FALSE(DecimalToExtended(Number("1", 1000000000), e));
  EXPECT_FALSE(DecimalToDouble(Number("18", 307), d));
  EXPECT_FALSE(DecimalToSingle(Number("35", 37), f));
  EXPECT_TRUE(DecimalToDouble(Number("17976931348623157", 292), d));
  EXPECT_EQ(0x7FEFFFFFFFFFFFFFull, std::bit_cast<std::uint64_t>(d));
}

TEST(DecimalParse, DoubleAndSingleRoundOnceWithSubnormals) {
  double d;
  float f;
  // 0.1 in double and single.
  ASSERT_TRUE(DecimalToDouble(Number("1", -1), d));
  EXPECT_EQ(0x3FB999999999999Aull, std::bit_cast<std::uint64_t>(d));
  ASSERT_TRUE(DecimalToSingle(Number("100000001490116", -15), f));  // "0.100000001490116s"
  EXPECT_EQ(0x3DCCCCCDu, std::bit_cast<std::uint32_t>(f));
  // The least subnormal single and double, from their 15-digit texts.
  ASSERT_TRUE(DecimalToSingle(Number("140129846432482", -59), f));
  EXPECT_EQ(1u, std::bit_cast<std::uint32_t>(f));
  ASSERT_TRUE(DecimalToDouble(Number("494065645841247", -338), d));
  EXPECT_EQ(1ull, std::bit_cast<std::uint64_t>(d));
  // 1 + 2^-24 is the tie between 1 and the next single: to even, 1. Through
  // an extended first it would not be a tie at all.
  ASSERT_TRUE(DecimalToSingle(Number("100000005960464477539062500000001", -32), f));
  EXPECT_EQ(0x3F800001u, std::bit_cast<std::uint32_t>(f));
  ASSERT_TRUE(DecimalToSingle(Number("1000000059604644775390625", -24), f));
  EXPECT_EQ(0x3F800000u, std::bit_cast<std::uint32_t>(f));
}

#if !defined(_WIN32)
// glibc's strtold, strtod and strtof are correctly rounded: both ways must
// agree on every number, of few and many digits, near 1 and far out.
TEST(DecimalParse, AgreesWithCorrectlyRoundedConversionsOnRandomNumbers) {
  std::mt19937_64 random(20261218);
  for (int i = 0; i < 8000; ++i) {
    const int count = 1 + static_cast<int>(random() % (i % 8 == 0 ? 30 : 19));
    std::string digits;
    for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + random() % 10);
    std::int64_t exponent;
    switch (i % 4) {
      case 0: exponent = static_cast<std::int64_t>(random() % 60) - 30; break;
      case 1: exponent = static_cast<std::int64_t>(random() % 700) - 350; break;
      case 2: exponent = static_cast<std::int64_t>(random() % 9900) - 4960; break;
      default: exponent = -4951 - count + static_cast<std::int64_t>(random() % 40);
    }
    const std::string text = digits + "e" + std::to_string(exponent);
    SCOPED_TRACE(text);
    const DecimalNumber number = i % 2 == 0 ? Number(digits, exponent) : ReadNumber(digits, exponent);
    long double wide = std::strtold(text.c_str(), nullptr);
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &wide, 10);
    const Extended80 expected = Extended80::FromBytes(bytes);
    Extended80 value;
    const bool finite = expected.BiasedExponent() != Extended80::kMaxBiasedExponent;
    ASSERT_EQ(finite, DecimalToExtended(number, value));
    if (finite) {
      ASSERT_EQ(expected.significand, value.significand);
      ASSERT_EQ(expected.sign_exponent, value.sign_exponent);
    }
    const double d_expected = std::strtod(text.c_str(), nullptr);
    double d;
    ASSERT_EQ(!__builtin_isinf(d_expected), DecimalToDouble(number, d));
    if (!__builtin_isinf(d_expected)) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(d_expected), std::bit_cast<std::uint64_t>(d));
    }
    const float f_expected = std::strtof(text.c_str(), nullptr);
    float f;
    ASSERT_EQ(!__builtin_isinf(f_expected), DecimalToSingle(number, f));
    if (!__builtin_isinf(f_expected)) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(f_expected), std::bit_cast<std::uint32_t>(f));
    }
  }
}
#endif

}  // namespace
}  // namespace quillgate
