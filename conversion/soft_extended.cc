#include "conversion/soft_extended.h"

#include <bit>

namespace quillgate {
namespace {

using Uint128 = unsigned __int128;

constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

// Rounds high + low / 2^64 (low being the bits below the last place of
// `high`) to the nearest integer, ties to even, and packs it. A carry out of
// the top bit moves the exponent up by one.
SoftExtended RoundAndPack(bool negative, std::int32_t exponent, std::uint64_t high,
                          std::uint64_t low) {
  if (low > kIntegerBit || (low == kIntegerBit && (high & 1) != 0)) {
    ++high;
    if (high == 0) {
      high = kIntegerBit;
      ++exponent;
    }
  }
  return SoftExtended{high, exponent, negative};
}

}  // namespace

SoftExtended SoftExtended::FromUint64(std::uint64_t value) {
  if (value == 0) return SoftExtended{};
  const int shift = std::countl_zero(value);
  return SoftExtended{value << shift, 63 - shift, false};
}

SoftExtended SoftExtended::FromInt64(std::int64_t value) {
  // The magnitude of the most negative value is 2^63, which still fits.
  const std::uint64_t magnitude =
      value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                : static_cast<std::uint64_t>(value);
  SoftExtended result = FromUint64(magnitude);
  result.negative = value < 0;
  return result;
}

SoftExtended Multiply(const SoftExtended& a, const SoftExtended& b) {
  const bool negative = a.negative != b.negative;
  if (a.IsZero() || b.IsZero()) return SoftExtended{0, 0, negative};
  // Two normalised significands give a product in [2^126, 2^128).
  Uint128 product = static_cast<Uint128>(a.significand) * b.significand;
  std::int32_t exponent = a.exponent + b.exponent;
  if ((product >> 127) != 0) {
    ++exponent;
  } else {
    product <<= 1;
  }
  return RoundAndPack(negative, exponent, static_cast<std::uint64_t>(product >> 64),
                      static_cast<std::uint64_t>(product));
}

SoftExtended Divide(const SoftExtended& dividend, const SoftExtended& divisor) {
  const bool negative = dividend.negative != divisor.negative;
  if (dividend.IsZero()) return SoftExtended{0, 0, negative};
  // Scale the dividend so that the quotient has exactly 64 bits:
  // [2^63, 2^64) in both branches.
  std::int32_t exponent = dividend.exponent - divisor.exponent;
  Uint128 numerator = dividend.significand;
  if (dividend.significand >= divisor.significand) {
    numerator <<= 63;
  } else {
    numerator <<= 64;
    --exponent;
  }
  const std::uint64_t quotient = static_cast<std::uint64_t>(numerator / divisor.significand);
  const Uint128 remainder = numerator - static_cast<Uint128>(quotient) * divisor.significand;
  // The remainder against half the divisor decides, exactly.
  const Uint128 twice_remainder = remainder << 1;
  std::uint64_t low = 0;
  if (twice_remainder > divisor.significand) {
    low = kIntegerBit + 1;
  } else if (twice_remainder == divisor.significand) {
    low = kIntegerBit;
  } else if (remainder != 0) {
    low = 1;
  }
  return RoundAndPack(negative, exponent, quotient, low);
}

SoftExtended RoundToInteger(const SoftExtended& value) {
  if (value.IsZero() || value.exponent >= 63) return value;  // already an integer
  if (value.exponent < -1) return SoftExtended{0, 0, value.negative};  // below 0.5
  if (value.exponent == -1) {
    // [0.5, 1): exactly one half goes to the even 0, the rest up to 1.
    if (value.significand == kIntegerBit) return SoftExtended{0, 0, value.negative};
    return SoftExtended{kIntegerBit, 0, value.negative};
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

int Compare(const SoftExtended& a, const SoftExtended& b) {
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

std::uint64_t ToUint64(const SoftExtended& integer_value) {
  if (integer_value.IsZero() || integer_value.exponent < 0) return 0;
  if (integer_value.exponent > 63) return UINT64_MAX;
  return integer_value.significand >> (63 - integer_value.exponent);
}

}  // namespace quillgate
