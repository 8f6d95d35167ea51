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

#include <cstdint>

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

}  // namespace quillgate
