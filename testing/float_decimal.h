// The rendering of floating values followed step by step, the yardstick of
// the number rendering's tests.
//
// ToFloatDecimal takes the steps written out in conversion/number_format.h
// literally, each operation a call of conversion/soft_extended.h, for any
// precision; FormatFloatGeneral gets the same digits by a shorter way, and
// the tests hold the two together over values chosen where the shorter way
// could go wrong (and, on x86-64, both against the x87 unit).
//
// It calls the core's arithmetic: only programs that link the core use it.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/extended80.h"

namespace quillgate::testing {

// The digits of a value before any notation is chosen.
struct FloatDecimal {
  enum class Kind { kNumber, kInfinity, kNaN };
  Kind kind = Kind::kNumber;
  std::int16_t exponent = 0;  // the value is 0.d1d2d3... x 10^exponent
  bool negative = false;
  std::string digits;         // at most `precision` digits, no trailing zero
};

// Steps 1 to 5 of the rendering, keeping `precision` significant digits
// (1 to 18, clamped) where the rendering keeps 15:
//   1E20, 15 -> {kNumber, 21, false, "1"}
//   2^-681, 15 -> {kNumber, -204, false, "099671949510976"}: the decimal
//   exponent is estimated one too high and is left so, hence the leading 0.
// Zero (and any E = 0) gives {kNumber, 0, false, ""}. Raises EInvalidOp for
// an unnormal value.
FloatDecimal ToFloatDecimal(const Extended80& value, int precision);

// y * 10^k as step 3 scales, each factor rounded on its own, |k| < 5120
// (std::out_of_range beyond). A zero, an infinity or a NaN comes back
// unchanged; a result beyond the 80-bit range becomes an infinity or is
// rounded into the subnormals. Raises EInvalidOp for an unnormal y.
Extended80 ScaleByPowerOfTen(const Extended80& y, int k);

}  // namespace quillgate::testing
