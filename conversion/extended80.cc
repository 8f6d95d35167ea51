/*
 * Widens the zeros, subnormals, infinities and NaNs that the inline single and double conversions
 * hand over, and writes an extended value out as ten little-endian bytes.
 */
#include "conversion/extended80.h"

#include <bit>

namespace quillgate {
namespace extended80_internal {

Extended80 WidenUnusual(std::uint16_t sign, bool all_ones, std::uint64_t fraction,
                        int min_exponent) {
  if (all_ones) {
    // Infinity, or a NaN with its payload kept.
    return Extended80{Extended80::kIntegerBit | fraction,
                      static_cast<std::uint16_t>(sign | Extended80::kMaxBiasedExponent)};
  }
  if (fraction == 0) return Extended80{0, sign};
  // fraction x 2^(min_exponent - 63), normalised.
  const int shift = std::countl_zero(fraction);
  // The smallest subnormal single arrives as 2^40: a shift of 23 puts its leading one on the
  // integer bit, and the exponent becomes -126 - 23 = -149.
  return Extended80{fraction << shift,
                    static_cast<std::uint16_t>(sign | (Extended80::kBias + min_exponent - shift))};
}

}  // namespace extended80_internal

void Extended80::ToBytes(unsigned char bytes[10]) const {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(significand >> (8 * i));
  bytes[8] = static_cast<unsigned char>(sign_exponent);
  bytes[9] = static_cast<unsigned char>(sign_exponent >> 8);
}

}  // namespace quillgate
