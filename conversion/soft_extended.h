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

// The operations on the rendering's hot path are defined here so that they
// inline into it; Divide, needed only now and then, lives in the .cc file.

namespace soft_extended_internal {

// Rounds high + low / 2^64 (low being the bits below the last place of
// `high`) to the nearest integer, ties to even, and packs it. A carry out of
// the top bit moves the exponent up by one.
inline SoftExtended RoundAndPack(bool negative, std::int32_t exponent, std::uint64_t high,
                                 std::uint64_t low) {
  if (low > Extended80::kIntegerBit || (low == Extended80::kIntegerBit && (high & 1) != 0)) {
    ++high;
    if (high == 0) {
      high = Extended80::kIntegerBit;
      ++exponent;
    }
  }
  return SoftExtended{high, exponent, negative};
}

}  // namespace soft_extended_internal

inline SoftExtended SoftExtended::FromUint64(std::uint64_t value) {
  if (value == 0) return SoftExtended{};
  const int shift = std::countl_zero(value);
  return SoftExtended{value << shift, 63 - shift, false};
}

inline SoftExtended Multiply(const SoftExtended& a, const SoftExtended& b) {
  const bool negative = a.negative != b.negative;
  if (a.IsZero() || b.IsZero()) return SoftExtended{0, 0, negative};
  // Two normalised significands give a product in [2^126, 2^128).
  unsigned __int128 product = static_cast<unsigned __int128>(a.significand) * b.significand;
  std::int32_t exponent = a.exponent + b.exponent;
  if ((product >> 127) != 0) {
    ++exponent;
  } else {
    product <<= 1;
  }
  return soft_extended_internal::RoundAndPack(negative, exponent,
                                              static_cast<std::uint64_t>(product >> 64),
                                              static_cast<std::uint64_t>(product));
}

inline SoftExtended RoundToInteger(const SoftExtended& value) {
  if (value.IsZero() || value.exponent >= 63) return value;  // already an integer
  if (value.exponent < -1) return SoftExtended{0, 0, value.negative};  // below 0.5
  if (value.exponent == -1) {
    // [0.5, 1): exactly one half goes to the even 0, the rest up to 1.
    if (value.significand == Extended80::kIntegerBit) return SoftExtended{0, 0, value.negative};
    return SoftExtended{Extended80::kIntegerBit, 0, value.negative};
  }
  const int fraction_bits = 63 - value.exponent;  // 1 to 63
  std::uint64_t integer = value.significand >> fraction_bits;
  const std::uint64_t fraction = value.significand & ((std::uint64_t{1} << fraction_bits) - 1);
  const std::uint64_t half = std::uint64_t{1} << (fraction_bits - 1);
  if (fraction > half || (fraction == half && (integer & 1) != 0)) ++integer;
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
