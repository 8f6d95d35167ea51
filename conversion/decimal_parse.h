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
#include <string_view>

#include "conversion/extended80.h"

namespace quillgate {

// A number as the text wrote it: its digits without the point, and the
// power of ten that scales them. 1.25E-3 is {"125", -5}. Leading zeros are
// allowed; `digits` holds only '0' to '9'.
struct DecimalNumber {
  std::string_view digits;
  std::int64_t exponent = 0;
  bool negative = false;
};

// False when the value is too large for the format.
bool DecimalToExtended(const DecimalNumber& number, Extended80& out);
bool DecimalToDouble(const DecimalNumber& number, double& out);
bool DecimalToSingle(const DecimalNumber& number, float& out);

}  // namespace quillgate
