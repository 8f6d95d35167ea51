/*
 * Checks floating-point arithmetic done on a 64-bit significand and a separate binary exponent,
 * against results worked out by hand. Most tests run a table of cases through one operation and
 * compare the outcome field by field, with no tolerance, so a single wrong last bit fails. The
 * rounding rule is tested by itself first, because the tables for multiplication, division and
 * rounding to an integer rest on it. If that test fails, look at it before the others.
 */
#include "conversion/soft_extended.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quillgate {
namespace {

// The top bit alone. As a significand with exponent 0 it is the number 1; as a word of dropped
// bits it is exactly half a unit.
constexpr std::uint64_t kOne = std::uint64_t{1} << 63;

// Stands for significand / 2^63 x 2^exponent: 0xA000000000000000 is 1.25, so with exponent 3 it is
// 10. Nothing is normalised here, so a value other than zero must be given with its top bit set.
SoftExtended Value(std::uint64_t significand, std::int32_t exponent, bool negative = false) {
  return SoftExtended{significand, exponent, negative};
}

// A zero may carry whatever exponent the operation left, so that is not compared. Its sign is.
void ExpectSame(const SoftExtended& expected, const SoftExtended& actual, const char* what) {
  EXPECT_EQ(expected.significand, actual.significand) << what;
  if (!expected.IsZero()) {
    EXPECT_EQ(expected.exponent, actual.exponent) << what;
  }
  EXPECT_EQ(expected.negative, actual.negative) << what;
}

// The one rounding of every operation, and the dropped bits of a division.
TEST(SoftExtendedTest, RoundsUpToNearestTiesToEven) {
  // The dropped word holds the bits just below the last kept one, so its top bit is worth half a
  // unit. The kept value matters only at the exact half, where its lowest bit decides.
  struct Case {
    const char* what;
    std::uint64_t kept;
    std::uint64_t dropped;
    std::uint64_t up;
  } cases[] = {
      {"nothing dropped", 3, 0, 0},
      {"just below the half", 3, kOne - 1, 0},
      {"the half, to the even kept value", 2, kOne, 0},
      {"the half, from an odd kept value", 3, kOne, 1},
      {"just above the half", 2, kOne | 1, 1},
      {"all ones", 2, ~std::uint64_t{0}, 1},
      {"division: remainder 5 of 10 is the half", 2, DroppedByDivision(5, 10), 0},
      {"division: remainder 5 of 10, odd", 3, DroppedByDivision(5, 10), 1},
      {"division: remainder 6 of 10", 2, DroppedByDivision(6, 10), 1},
      {"division: remainder 4 of 10", 3, DroppedByDivision(4, 10), 0},
      {"division: remainder 1 of 10", 3, DroppedByDivision(1, 10), 0},
      {"division: no remainder", 3, DroppedByDivision(0, 10), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.up, RoundsUp(c.kept, c.dropped)) << c.what;
  // The result tells only on which side of the half the remainder lies, not the true fraction: 6
  // of 10 gives the half with a low bit set, and 1 of 10 gives just 1.
  EXPECT_EQ(kOne | 1, DroppedByDivision(6, 10));
  EXPECT_EQ(1u, DroppedByDivision(1, 10));
}

struct BinaryCase {
  const char* what;
  SoftExtended a;
  SoftExtended b;
  SoftExtended result;
};

// u below is 2^-63, one unit in the last place of a value in [1, 2).
TEST(SoftExtendedTest, MultiplyRoundsToNearestTiesToEven) {
  // In the first case the significands multiply as 1.5 x 1.25 = 1.875 and the exponents add as 1 +
  // 3 = 4, which is 30. Where rounding carries out of the top bit, the significand becomes kOne
  // and the exponent goes up by one.
  const BinaryCase cases[] = {
      {"exact: 3 x 10 = 30", Value(0xC000000000000000, 1), Value(0xA000000000000000, 3),
       Value(0xF000000000000000, 4)},
      {"(1+u) x 1.5 = 1.5 + 1.5u: tie, up to the even 1.5+2u", Value(kOne | 1, 0),
       Value(0xC000000000000000, 0), Value(0xC000000000000002, 0)},
      {"(1+3u) x 1.5 = 1.5 + 4.5u: tie, down to the even 1.5+4u", Value(kOne | 3, 0),
       Value(0xC000000000000000, 0), Value(0xC000000000000004, 0)},
      {"(1+u) x (1.5+3u) = 1.5 + 4.5u + 3u^2: just above the tie, up", Value(kOne | 1, 0),
       Value(0xC000000000000003, 0), Value(0xC000000000000005, 0)},
      {"(2-2u) x (1+u) = 2 - 2u^2: rounds up into the next binade", Value(0xFFFFFFFFFFFFFFFE, 0),
       Value(kOne | 1, 0), Value(kOne, 1)},
      {"signs: -2 x 0.5", Value(kOne, 1, true), Value(kOne, -1), Value(kOne, 0, true)},
      {"zero", Value(0, 0), Value(0xA000000000000000, 3), Value(0, 0)},
      {"exponents beyond 80 bits", Value(kOne, 16000), Value(kOne, 16000), Value(kOne, 32000)},
  };
  for (const BinaryCase& c : cases) ExpectSame(c.result, Multiply(c.a, c.b), c.what);
}

TEST(SoftExtendedTest, DivideRoundsToNearest) {
  // For 1 / 3 the significands give 1 / 1.5, which is below 1, so the quotient moves up one bit
  // and the exponent is 0 - 1 - 1 = -2. There is no tie among the cases because a quotient of two
  // 64-bit significands cannot fall exactly on one.
  const BinaryCase cases[] = {
      {"1 / 3 = 0.0101...: the remainder 2/3 rounds up", Value(kOne, 0),
       Value(0xC000000000000000, 1), Value(0xAAAAAAAAAAAAAAAB, -2)},
      {"2 / 3", Value(kOne, 1), Value(0xC000000000000000, 1), Value(0xAAAAAAAAAAAAAAAB, -1)},
      {"1 / 10 = 0.000110011...: 0.8 of a unit over, up", Value(kOne, 0),
       Value(0xA000000000000000, 3), Value(0xCCCCCCCCCCCCCCCD, -4)},
      {"exact: 30 / 10", Value(0xF000000000000000, 4), Value(0xA000000000000000, 3),
       Value(0xC000000000000000, 1)},
      {"(2-u) / 2 is exact", Value(0xFFFFFFFFFFFFFFFF, 0), Value(kOne, 1),
       Value(0xFFFFFFFFFFFFFFFF, -1)},
      {"signs: 1 / -4", Value(kOne, 0), Value(kOne, 2, true), Value(kOne, -2, true)},
      {"zero", Value(0, 0), Value(0xA000000000000000, 3), Value(0, 0)},
  };
  for (const BinaryCase& c : cases) ExpectSame(c.result, Divide(c.a, c.b), c.what);
}

struct UnaryCase {
  const char* what;
  SoftExtended value;
  SoftExtended result;
};

TEST(SoftExtendedTest, RoundToIntegerTiesToEven) {
  // With exponent 62 one bit lies below the point, and from 63 on none do, so the value must come
  // back unchanged. Below 1 the kept part is 0, which is even: 0.5 goes to 0 and 0.75 to 1.
  const UnaryCase cases[] = {
      {"2.5 -> 2", Value(0xA000000000000000, 1), Value(kOne, 1)},
      {"3.5 -> 4", Value(0xE000000000000000, 1), Value(kOne, 2)},
      {"1.5 -> 2", Value(0xC000000000000000, 0), Value(kOne, 1)},
      {"0.5 -> 0", Value(kOne, -1), Value(0, 0)},
      {"0.75 -> 1", Value(0xC000000000000000, -1), Value(kOne, 0)},
      {"just below 0.5 -> 0", Value(0xFFFFFFFFFFFFFFFF, -2), Value(0, 0)},
      {"-2.5 -> -2", Value(0xA000000000000000, 1, true), Value(kOne, 1, true)},
      {"2^62 + 0.5 -> 2^62", Value(kOne | 1, 62), Value(kOne, 62)},
      {"2^62 + 1.5 -> 2^62 + 2", Value(kOne | 3, 62), Value(kOne | 4, 62)},
      {"2^63 - 0.5 -> 2^63", Value(0xFFFFFFFFFFFFFFFF, 62), Value(kOne, 63)},
      {"2^70 is already an integer", Value(kOne | 1, 70), Value(kOne | 1, 70)},
  };
  for (const UnaryCase& c : cases) ExpectSame(c.result, RoundToInteger(c.value), c.what);
}

TEST(SoftExtendedTest, IntegersConvertExactly) {
  // The smallest integer has no positive counterpart in 64 signed bits, so its magnitude 2^63 has
  // to be formed without signed negation.
  ExpectSame(Value(kOne, 63, true),
             SoftExtended::FromInt64(std::numeric_limits<std::int64_t>::min()), "-2^63");
  ExpectSame(Value(0xFFFFFFFFFFFFFFFE, 62),
             SoftExtended::FromInt64(std::numeric_limits<std::int64_t>::max()), "2^63 - 1");
  ExpectSame(Value(kOne, 0, true), SoftExtended::FromInt64(-1), "-1");
  EXPECT_TRUE(SoftExtended::FromInt64(0).IsZero());
  ExpectSame(Value(0xFFFFFFFFFFFFFFFF, 63), SoftExtended::FromUint64(UINT64_MAX), "2^64 - 1");

  EXPECT_EQ(1000000000000000000u, ToUint64(kTenToThe18));
  EXPECT_EQ(UINT64_MAX, ToUint64(SoftExtended::FromUint64(UINT64_MAX)));
  EXPECT_EQ(0u, ToUint64(SoftExtended{}));
}

TEST(SoftExtendedTest, CompareIsExact) {
  // These neighbours differ from 10^18 by one, which needs 60 bits. In a double, with 53, both
  // would become 10^18 and compare equal.
  const SoftExtended just_below = SoftExtended::FromUint64(999999999999999999);
  const SoftExtended just_above = SoftExtended::FromUint64(1000000000000000001);
  EXPECT_EQ(0, Compare(SoftExtended::FromUint64(1000000000000000000), kTenToThe18));
  EXPECT_LT(Compare(just_below, kTenToThe18), 0);
  EXPECT_GT(Compare(just_above, kTenToThe18), 0);
  // 10^18 lies between 2^59 and 2^60, so its exponent is 59. Here the exponents are equal and the
  // significands decide; on the next line the exponent does.
  EXPECT_LT(Compare(SoftExtended::FromUint64(1ULL << 59), kTenToThe18), 0);
  EXPECT_GT(Compare(SoftExtended::FromUint64(1ULL << 60), kTenToThe18), 0);
  EXPECT_LT(Compare(SoftExtended::FromInt64(-5), SoftExtended{}), 0);
  EXPECT_LT(Compare(SoftExtended::FromInt64(-5), SoftExtended::FromInt64(-4)), 0);
  // A zero with its sign set still equals plain zero, although ExpectSame would tell them apart.
  EXPECT_EQ(0, Compare(SoftExtended{0, 0, true}, SoftExtended{}));
}

}  // namespace
}  // namespace quillgate
