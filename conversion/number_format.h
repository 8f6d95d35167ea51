// Decimal rendering of the numbers in a text form.
//
// Floating values are rendered by a fixed procedure in binary floating point
// with a 64-bit significand (conversion/soft_extended.h), not by an exact
// decimal conversion: the text near a rounding boundary is the procedure's,
// e.g. the double nearest 8075.711882188235 gives "8075.71188218824" where a
// correctly rounded 15-digit conversion would end in 3.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion/extended80.h"
#include "conversion/soft_extended.h"

namespace quillgate {

// The room that WriteInteger and WriteFloatGeneral need at their `out`:
// their texts are shorter (a sign and 19 digits; a sign, 15 digits, a
// separator, 3 zeros and "E-4951"), but they copy digits in fixed pieces.
inline constexpr std::size_t kMaxNumberText = 48;

// FormatInteger(0) -> "0"; FormatInteger(-2147483648) -> "-2147483648"
std::string FormatInteger(std::int64_t value);
// Appends the rendering to `out`.
void AppendInteger(std::string& out, std::int64_t value);
// Writes the rendering at `out`, which has room for kMaxNumberText bytes,
// and gives the end of what it wrote (the writer's hot path).
char* WriteInteger(char* out, std::int64_t value);

// The general rendering with at most 15 significant digits, using the
// process-wide decimal separator:
//   the single nearest 0.1 -> "0.100000001490116"
//   1E20 -> "1E20", 1.5E-7 -> "1.5E-7", 0.0001 -> "0.0001"
//   999999999999999.5 -> "1E15"
//   infinities -> "INF", "-INF"; every NaN -> "NAN"; E = 0 -> "0"
// Raises EInvalidOp for an unnormal value (1 <= exponent <= 32766, integer
// bit clear).
std::string FormatFloatGeneral(const Extended80& value);
// Appends the same text to `out`.
void AppendFloatGeneral(std::string& out, const Extended80& value);
// Writes the same text with `separator` at `out`, which has room for
// kMaxNumberText bytes, and gives its end (the writer's hot path: it reads
// the separator once per conversion). `value` is passed by value, in two
// registers, where a reference would make the writer store it to memory
// and this function load it back.
char* WriteFloatGeneral(char* out, Extended80 value, char separator);

// The currency rendering path: count x 10000 / 10000 in extended precision,
// each step rounded. The result equals the count for every count below 10^15
// in magnitude.
Extended80 CurrencyToExtended(std::int64_t count);

namespace number_format_internal {
// CurrencyToExtended step by step.
Extended80 CurrencyThroughExtended(std::int64_t count);
}  // namespace number_format_internal

inline Extended80 CurrencyToExtended(std::int64_t count) {
  // Up to 2^64 / 10000 in magnitude the product fits a 64-bit significand,
  // and the division gives the count back: both steps are exact.
  const std::uint64_t magnitude = count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                                            : static_cast<std::uint64_t>(count);
  if (magnitude <= UINT64_MAX / 10000) [[likely]] return Extended80::FromInt64(count);
  return number_format_internal::CurrencyThroughExtended(count);
}

// The factors of ScaleByPowerOfTen, each 10^n rounded to the nearest 64-bit
// significand, ties to even (exact up to 10^27):
//   SmallPowers[i]  = 10^i        for i = 0 to 31
//   MediumPowers[j] = 10^(32 j)   for j = 0 to 15
//   LargePowers[m]  = 10^(512 m)  for m = 0 to 9
// Entry 0 of the last two is 1, so that the index is the multiple itself.
extern const std::array<SoftExtended, 32> SmallPowers;
extern const std::array<SoftExtended, 16> MediumPowers;
extern const std::array<SoftExtended, 10> LargePowers;

}  // namespace quillgate
