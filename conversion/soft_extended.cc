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
  const bool negative = dividend.negative != divisor.negative;
  if (dividend.IsZero()) return SoftExtended{0, 0, negative};
  // The reciprocal costs a division of its own; the rendering's fast path
  // takes those of its tables ready-made.
  SoftExtended quotient{dividend.significand, dividend.exponent - divisor.exponent, negative};
  DivideSignificand(quotient.significand, quotient.exponent, divisor.significand,
                    Reciprocal(divisor.significand));
  return quotient;
}

}  // namespace quillgate
