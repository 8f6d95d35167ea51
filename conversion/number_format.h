// Decimal rendering of the numbers in a text form.
//
// Integers are written in full: "-" before a negative value, then the
// digits without leading zeros; no plus sign, no grouping, no padding.
//
// Floating values (extended values as stored; singles and doubles widened
// to 80 bits exactly; currency counts through CurrencyToExtended) are
// written with at most 15 significant digits. The digits are not those of
// the value's exact decimal expansion rounded to 15 places: they come from
// a fixed computation in binary floating point with a 64-bit significand,
// every operation rounded to nearest, ties to even (soft_extended.h), and
// text forms have always been written with them. Near a rounding boundary
// the two differ in the last digit, and a leading 0 can take the place of
// the fifteenth digit, so the computation is kept exactly as follows.
//
// For a value x with sign s, biased exponent E (bias 16383) and 64-bit
// significand M whose top bit is the explicit integer bit:
//
//   Step 1. Values that are not scaled. E = 0 (zero, and the 80-bit
//   subnormals, too small to show) is written "0", never with a sign.
//   E = 32767 is an infinity, "INF" or "-INF", when the integer bit is
//   clear or no bit below it is set, and otherwise a NaN, "NAN", never with
//   a sign. Any other E with the integer bit clear is not a valid number:
//   EInvalidOp "Invalid floating point operation".
//
//   Step 2. Estimate the decimal exponent D, so that |x| = 0.d1d2... x 10^D:
//   D = floor((E - 16383) x 19728 / 65536) + 1, an arithmetic shift of the
//   32-bit product. 19728 / 65536 lies just below log10(2), so D is right,
//   or one too low, or one too high.
//
//   Step 3. Scale |x| to about 18 digits: with k = 18 - D and n = |k|,
//   multiply |x| by SmallPowers[n mod 32], then by MediumPowers[(n div 32)
//   mod 16], then by LargePowers[n div 512] (divide, when k is negative),
//   each operation rounded on its own; a factor of 1 is left out, as it
//   changes nothing. Round the result to an integer N, ties to even. N
//   lies from 10^16 to 10^19.
//
//   Step 4. Mend a low estimate: when N >= 10^18, D was one too low: N / 10
//   rounded to 64 bits and then to an integer replaces N, and D goes up by
//   one. A high estimate is left as it is: N then lies below 10^17 and its
//   first digit, written below, is a 0.
//
//   Step 5. Keep 15 digits: write N with exactly 18 digits, leading zeros
//   included, and keep the first 15; when the sixteenth is 5 or more, add
//   one to the fifteenth, carrying as far as needed, and a carry out of
//   the first digit leaves the single digit "1" with D one higher. Only
//   the sixteenth digit decides, never those after it. Drop the trailing
//   zeros of what is kept.
//
//   Step 6. Choose the notation by D, with the decimal separator in force
//   ("." during a conversion), after a "-" for a negative value:
//     1 <= D <= 15: plain, the first D digits (filled up with zeros when
//       there are fewer), then the separator and the rest, if any rest;
//     -3 <= D <= 0: "0", the separator, -D zeros and the digits;
//     otherwise scientific: the first digit, the separator and the rest
//       if there is a rest, "E", and D - 1 with a "-" but no "+" and no
//       leading zeros.
//   So plain notation covers the values whose 15 kept digits lie from
//   0.0001 up to, not including, 10^15.
//
// Worked examples (the bytes of each value as a form stores them, in file
// order):
//
//   12.5 (double 00 00 00 00 00 00 29 40): E - 16383 = 3 gives
//   D = 1, one too low. Step 3 multiplies by 10^17: N = 12.5 x 10^17 =
//   1250000000000000000, which step 4 divides by ten, D = 2. Step 5 keeps
//   "125", and step 6 writes "12.5".
//
//   The double nearest 8075.711882188235 (13 3D E9 3D B6 8B BF 40), whose
//   exact value is 8075.71188218823499482...: D = 4 is right, and step 3
//   multiplies by 10^14 (exactly). The product, 807571188218823499.48...,
//   takes the 64-bit significand nearest it, 807571188218823499.5, which
//   rounds to the even N = 807571188218823500. Its sixteenth digit is now
//   a 5, so step 5 keeps "807571188218824" and the text is
//   "8075.71188218824", where the exact value rounded to 15 digits ends in
//   ...823.
//
//   2^-681 (double 00 00 00 00 00 00 60 15), 9.9671949510975675... x
//   10^-206: E - 16383 = -681 gives D = -204, one too high. Step 3
//   multiplies by 10^30 and by 10^192: N = 99671949510975675, 17 digits,
//   which step 4 leaves. Written with 18 digits it is 099671949510975675:
//   the sixteenth digit, 6, rounds the first 15 up to "099671949510976",
//   and step 6 writes "0.99671949510976E-205": a leading 0 and 14
//   significant digits.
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

// The rendering of a floating value by steps 1 to 6 above, using the
// process-wide decimal separator:
//   the single nearest 0.1 -> "0.100000001490116"
//   1E20 -> "1E20", 1.5E-7 -> "1.5E-7", 0.0001 -> "0.0001"
//   999999999999999.5 -> "1E15" (the carry of step 5 makes D = 16)
//   infinities -> "INF", "-INF"; every NaN -> "NAN"; E = 0 -> "0"
// Raises EInvalidOp for an unnormal value (1 <= E <= 32766, integer bit
// clear).
std::string FormatFloatGeneral(const Extended80& value);
// Appends the same text to `out`.
void AppendFloatGeneral(std::string& out, const Extended80& value);
// Writes the same text with `separator` at `out`, which has room for
// kMaxNumberText bytes, and gives its end (the writer's hot path: it reads
// the separator once per conversion). `value` is passed by value, in two
// registers, where a reference would make the writer store it to memory
// and this function load it back.
char* WriteFloatGeneral(char* out, Extended80 value, char separator);

// A currency count as the writer renders it: count x 10000 / 10000 in
// extended precision, each step rounded. The result equals the count for
// every count below 10^15 in magnitude; the largest, 9223372036854775807,
// is written "9.22337203685478E18".
Extended80 CurrencyToExtended(std::int64_t count);

namespace number_format_internal {
// CurrencyToExtended by its two roundings.
Extended80 CurrencyThroughExtended(std::int64_t count);
}  // namespace number_format_internal

// A fast path, measured to matter (some 150 instructions fewer for each
// currency value, nearly all of which take it): up to 2^64 / 10000 in
// magnitude the product fits a 64-bit significand and the division gives
// the count back, so both roundings are exact. It agrees with
// CurrencyThroughExtended (pinned around its bound by the test
// RenderingAgainstProcedure.CurrencyCounts) and with the x87 unit
// (HardwareComparison.ScaleAndCurrency).
inline Extended80 CurrencyToExtended(std::int64_t count) {
  const std::uint64_t magnitude = count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                                            : static_cast<std::uint64_t>(count);
  if (magnitude <= UINT64_MAX / 10000) [[likely]] return Extended80::FromInt64(count);
  return number_format_internal::CurrencyThroughExtended(count);
}

// The factors of step 3, each 10^n rounded to the nearest 64-bit
// significand, ties to even (exact up to 10^27):
//   SmallPowers[i]  = 10^i        for i = 0 to 31
//   MediumPowers[j] = 10^(32 j)   for j = 0 to 15
//   LargePowers[m]  = 10^(512 m)  for m = 0 to 9
// Entry 0 of the last two is 1, so that the index is the multiple itself.
extern const std::array<SoftExtended, 32> SmallPowers;
extern const std::array<SoftExtended, 16> MediumPowers;
extern const std::array<SoftExtended, 10> LargePowers;

}  // namespace quillgate
