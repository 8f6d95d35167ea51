#include "conversion/soft_extended.h"

namespace quillgate {

SoftExtended SoftExtended::FromInt64(std::int64_t value) {
  // The magnitude of the most negative value is 2^63, which still fits.
  const std::uint64_t magnitude =
      value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                : static_cast<std::uint64_t>(value);
  SoftExtended result = FromUint64(magnitude);
  result.negative = value < 0;
  return result;
}

SoftExtended Divide(const SoftExtended& dividend, const SoftExtended& divisor) {
  using Uint128 = unsigned __int128;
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
    low = Extended80::kIntegerBit + 1;
  } else if (twice_remainder == divisor.significand) {
    low = Extended80::kIntegerBit;
  } else if (remainder != 0) {
    low = 1;
  }
  return soft_extended_internal::RoundAndPack(negative, exponent, quotient, low);
}

}  // namespace quillgate
