// Decimal numbers of a text form turned back into the binary floating values
// a form stores: extended, double (a date) and single.
//
// The result is the value of the given format nearest the exact decimal
// value, ties to even, rounded once (no double rounding through a wider
// format). Subnormal results are produced where the format has them; a
// value too large for the format is refused. Most numbers of a form have
// at most 19 digits and a small exponent, and take one multiplication or
// division of exact operands; the rest go through exact big integers.
//   "12.5"                   -> extended 12.5 exactly
//   "0.1"                    -> the extended nearest 1/10 (0xCCCCCCCCCCCCCCCD x 2^-67)
//   "3.36210314311209E-4932" -> the subnormal extended just below the smallest normal
//   "1E5000"                 -> refused
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "conversion/extended80.h"

namespace quillgate {

// A number as the text wrote it: its digits without the point, and the
// power of ten that scales them. 1.25E-3 is {"125", -5}, or {"1", -5,
// false, "25"}. Leading zeros are allowed; the digits are '0' to '9' only.
struct DecimalNumber {
  std::string_view digits;
  std::int64_t exponent = 0;
  bool negative = false;
  // More digits, after `digits` (those after a point), so that a reader
  // need not join them: {"1", -3, false, "25"} is 1.25E-1.
  std::string_view fraction_digits;
  // The value of `digits` when a reader has it already (at most 19
  // significant digits), which spares reading them again.
  std::optional<std::uint64_t> mantissa;
};

// False when the value is too large for the format.
bool DecimalToExtended(const DecimalNumber& number, Extended80& out);
bool DecimalToDouble(const DecimalNumber& number, double& out);
bool DecimalToSingle(const DecimalNumber& number, float& out);

}  // namespace quillgate
