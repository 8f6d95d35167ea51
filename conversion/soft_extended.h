// Binary floating point with a 64-bit significand, done in integer
// arithmetic so that the digits of a rendered number never depend on the
// compiler, its flags or the processor.
//
// Every operation rounds its exact result once to the nearest value with a
// 64-bit significand, ties to even, as extended-precision hardware does with
// precision control at 64 bits and rounding to nearest. The exponent is a
// 32-bit integer, far wider than the 15 bits of a stored 80-bit value, so
// nothing here overflows or underflows for the magnitudes the number
// rendering meets.
//
// Two layers: the operations on SoftExtended values, with which a test can
// follow the rendering's procedure literally, and below them the steps on
// bare significands that both those operations and the rendering itself
// are made of, so that there is one rounding, one multiplication and one
// division.
#pragma once

#include <bit>
#include <cstdint>

#include "conversion/extended80.h"

namespace quillgate {

// The value (-1)^negative x significand x 2^(exponent - 63). A non-zero
// value is normalised (bit 63 of the significand set), so its magnitude is
// 1.f x 2^exponent; zero has a zero significand and any exponent.
//   1    -> {0x8000000000000000, 0}
//   10   -> {0xA000000000000000, 3}
//   0.75 -> {0xC000000000000000, -1}
struct SoftExtended {
  std::uint64_t significand = 0;
  std::int32_t exponent = 0;
  bool negative = false;

  bool IsZero() const { return significand == 0; }

  // Exact: every 64-bit integer fits the significand.
  static SoftExtended FromUint64(std::uint64_t value);
  static SoftExtended FromInt64(std::int64_t value);
};

SoftExtended Multiply(const SoftExtended& a, const SoftExtended& b);
// `divisor` must not be zero.
SoftExtended Divide(const SoftExtended& dividend, const SoftExtended& divisor);
// To the nearest integer, ties to even: 2.5 -> 2, 3.5 -> 4, 0.5 -> 0.
SoftExtended RoundToInteger(const SoftExtended& value);

// Exact comparison of the values: negative, zero or positive as a is less
// than, equal to or greater than b. Zeros compare equal whatever their sign.
int Compare(const SoftExtended& a, const SoftExtended& b);

// The magnitude of an integer value below 2^64, exactly (saturating
// outside that range).
std::uint64_t ToUint64(const SoftExtended& integer_value);

// 10^18 exactly: the bound of an 18-digit integer.
inline constexpr SoftExtended kTenToThe18{0xDE0B6B3A76400000, 59, false};

// The steps on bare significands. Where an outcome goes either way with
// the data (the top bit of a product, a rounding) they compute it rather
// than branch on it, as random digits would mispredict the branch.

// The rounding of every operation: 1 when a result whose last kept place
// holds the bits `kept` goes up by one unit there, to nearest, ties to
// even. `dropped` holds the bits after that place from bit 63 down; the
// lower bits need only be non-zero when anything non-zero was dropped.
//   RoundsUp(2, 0x8000000000000000) -> 0   (2.5 to the even 2)
//   RoundsUp(3, 0x8000000000000000) -> 1   (3.5 to the even 4)
//   RoundsUp(2, 0x8000000000000001) -> 1   (just above 2.5)
// It is the carry out of dropped + 2^63 - 1 + (the last kept bit).
constexpr std::uint64_t RoundsUp(std::uint64_t kept, std::uint64_t dropped) {
  const std::uint64_t sum = dropped + (Extended80::kIntegerBit - 1) + (kept & 1);
  return sum < dropped ? 1 : 0;
}

// What a division left, `remainder` of `divisor`, as the dropped bits that
// RoundsUp takes: the half when the remainder is at least half the
// divisor, and a lower bit unless it is exactly the half (where nothing
// was left, that bit changes no rounding).
constexpr std::uint64_t DroppedByDivision(std::uint64_t remainder, std::uint64_t divisor) {
  const std::uint64_t rest = divisor - remainder;
  // Computed, not chosen: a branch on the data would be mispredicted.
  const std::uint64_t half = remainder >= rest;
  const std::uint64_t beside_half = remainder != rest;
  return half << 63 | beside_half;
}

// significand x 2^-fraction_bits rounded to an integer, for 0 to 63 bits
// after the point.
constexpr std::uint64_t RoundedInteger(std::uint64_t significand, int fraction_bits) {
  const std::uint64_t integer = significand >> fraction_bits;
  // The bits after the point at the top of a word (a 0 word when none).
  const std::uint64_t dropped = significand << 1 << (63 - fraction_bits);
  return integer + RoundsUp(integer, dropped);
}

// Multiplies significand x 2^(exponent - 63) by the significand `factor`
// (both with bit 63 set) in place, rounded once; the caller adds the
// factor's exponent. The product lies in [2^126, 2^128): the exponent
// grows by 0 or 1, and by 1 more when rounding carries all ones up to the
// next power of two.
inline void MultiplySignificand(std::uint64_t& significand, std::int32_t& exponent,
                                std::uint64_t factor) {
  const unsigned __int128 product = static_cast<unsigned __int128>(significand) * factor;
  std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
  std::uint64_t low = static_cast<std::uint64_t>(product);
  // Below 2^127 the product moves up one place.
  const std::uint64_t up = (high >> 63) ^ 1;
  high = (high << up) | (low >> 63 & up);
  low <<= up;
  high += RoundsUp(high, low);
  const std::uint64_t wrapped = high == 0 ? 1 : 0;
  significand = high | wrapped << 63;
  exponent += static_cast<std::int32_t>(1 - up + wrapped);
}

// floor((2^128 - 1) / d) - 2^64 for a significand d (bit 63 set): the
// reciprocal with which DivideSignificand divides by d in two
// multiplications. A table of divisors keeps theirs at hand.
constexpr std::uint64_t Reciprocal(std::uint64_t d) {
  return static_cast<std::uint64_t>(~static_cast<unsigned __int128>(0) / d);
}

// Divides significand x 2^(exponent - 63) by the significand `divisor`
// (both with bit 63 set) in place, rounded once, with `reciprocal` from
// Reciprocal(divisor); the caller subtracts the divisor's exponent. The
// exact quotient and remainder of the 128-by-64-bit division come by
// Moller and Granlund's method for invariant divisors, without a division
// instruction.
inline void DivideSignificand(std::uint64_t& significand, std::int32_t& exponent,
                              std::uint64_t divisor, std::uint64_t reciprocal) {
  using Uint128 = unsigned __int128;
  // The dividend u1:u0, scaled so that the quotient has exactly 64 bits.
  std::uint64_t u1 = significand;
  std::uint64_t u0 = 0;
  if (significand >= divisor) {
    u1 = significand >> 1;
    u0 = significand << 63;
  } else {
    --exponent;
  }
  const Uint128 estimate =
      static_cast<Uint128>(reciprocal) * u1 + ((static_cast<Uint128>(u1) << 64) | u0);
  std::uint64_t quotient = static_cast<std::uint64_t>(estimate >> 64) + 1;
  std::uint64_t remainder = u0 - quotient * divisor;
  if (remainder > static_cast<std::uint64_t>(estimate)) {
    --quotient;
    remainder += divisor;
  }
  if (remainder >= divisor) {
    ++quotient;
    remainder -= divisor;
  }
  quotient += RoundsUp(quotient, DroppedByDivision(remainder, divisor));
  if (quotient == 0) {
    // All ones rounded up to the next power of two.
    significand = Extended80::kIntegerBit;
    ++exponent;
    return;
  }
  significand = quotient;
}

inline SoftExtended SoftExtended::FromUint64(std::uint64_t value) {
  if (value == 0) return SoftExtended{};
  const int shift = std::countl_zero(value);
  return SoftExtended{value << shift, 63 - shift, false};
}

inline SoftExtended Multiply(const SoftExtended& a, const SoftExtended& b) {
  const bool negative = a.negative != b.negative;
  if (a.IsZero() || b.IsZero()) return SoftExtended{0, 0, negative};
  SoftExtended product{a.significand, a.exponent + b.exponent, negative};
  MultiplySignificand(product.significand, product.exponent, b.significand);
  return product;
}

inline SoftExtended RoundToInteger(const SoftExtended& value) {
  if (value.IsZero() || value.exponent >= 63) return value;  // already an integer
  if (value.exponent < -1) return SoftExtended{0, 0, value.negative};  // below 0.5
  // [0.5, 1) has all its bits after the point: 0 or 1 by the rounding alone.
  const std::uint64_t integer = value.exponent == -1
                                    ? RoundsUp(0, value.significand)
                                    : RoundedInteger(value.significand, 63 - value.exponent);
  SoftExtended result = SoftExtended::FromUint64(integer);
  result.negative = value.negative;
  return result;
}

inline int Compare(const SoftExtended& a, const SoftExtended& b) {
  if (a.IsZero() && b.IsZero()) return 0;
  const int sign_a = a.IsZero() ? 0 : (a.negative ? -1 : 1);
  const int sign_b = b.IsZero() ? 0 : (b.negative ? -1 : 1);
  if (sign_a != sign_b) return sign_a < sign_b ? -1 : 1;
  int magnitude = 0;
  if (a.exponent != b.exponent) {
    magnitude = a.exponent < b.exponent ? -1 : 1;
  } else if (a.significand != b.significand) {
    magnitude = a.significand < b.significand ? -1 : 1;
  }
  return sign_a * magnitude;
}

inline std::uint64_t ToUint64(const SoftExtended& integer_value) {
  if (integer_value.IsZero() || integer_value.exponent < 0) return 0;
  if (integer_value.exponent > 63) return UINT64_MAX;
  return integer_value.significand >> (63 - integer_value.exponent);
}

}  // namespace quillgate
