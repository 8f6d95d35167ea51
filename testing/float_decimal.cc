#include "testing/float_decimal.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <stdexcept>

#include "conversion/number_format.h"
#include "conversion/soft_extended.h"
#include "platform/errors.h"

namespace quillgate::testing {
namespace {

bool IsUnnormal(const Extended80& value) {
  const int biased = value.BiasedExponent();
  return biased != 0 && biased != Extended80::kMaxBiasedExponent &&
         (value.significand & Extended80::kIntegerBit) == 0;
}

// A finite, valid value (not unnormal, E below 32767) in the arithmetic's
// form. Pseudo-denormals (E = 0, integer bit set) weigh as the smallest
// exponent, as the hardware loads them.
SoftExtended Unpack(const Extended80& value) {
  const int biased = value.BiasedExponent();
  const bool negative = value.Negative();
  if (biased != 0) return SoftExtended{value.significand, biased - Extended80::kBias, negative};
  if (value.significand == 0) return SoftExtended{0, 0, negative};
  const int shift = std::countl_zero(value.significand);
  return SoftExtended{value.significand << shift, 1 - Extended80::kBias - shift, negative};
}

Extended80 Pack(const SoftExtended& value) {
  const std::uint16_t sign = value.negative ? 0x8000 : 0;
  if (value.IsZero()) return Extended80{0, sign};
  const std::int64_t biased = std::int64_t{value.exponent} + Extended80::kBias;
  if (biased >= Extended80::kMaxBiasedExponent) {
    return Extended80{Extended80::kIntegerBit,
                      static_cast<std::uint16_t>(sign | Extended80::kMaxBiasedExponent)};
  }
  if (biased >= 1) {
    return Extended80{value.significand, static_cast<std::uint16_t>(sign | biased)};
  }
  // Below the normal range: shift into the subnormals, rounding once. The
  // bits shifted out all land in `low`, so it decides alone.
  const std::int64_t shift = 1 - biased;
  if (shift > 64) return Extended80{0, sign};
  const unsigned __int128 shifted =
      (static_cast<unsigned __int128>(value.significand) << 64) >> shift;
  std::uint64_t significand = static_cast<std::uint64_t>(shifted >> 64);
  const std::uint64_t low = static_cast<std::uint64_t>(shifted);
  significand += RoundsUp(significand, low);
  // A carry into bit 63 reaches the smallest normal exponent.
  const std::uint16_t exponent = (significand & Extended80::kIntegerBit) != 0 ? 1 : 0;
  return Extended80{significand, static_cast<std::uint16_t>(sign | exponent)};
}

// Step 3's scaling: y * 10^k, one rounding per factor; |k| < 5120. A
// factor of exactly 1 is left out, as multiplying or dividing by it
// changes nothing.
SoftExtended Scale(SoftExtended y, int k) {
  if (k == 0) return y;
  const unsigned n = k < 0 ? static_cast<unsigned>(-k) : static_cast<unsigned>(k);
  auto step = [&](const SoftExtended& factor) {
    y = k > 0 ? Multiply(y, factor) : Divide(y, factor);
  };
  if (n % 32 != 0) step(SmallPowers[n % 32]);
  if ((n / 32) % 16 != 0) step(MediumPowers[(n / 32) % 16]);
  if (n / 512 != 0) step(LargePowers[n / 512]);
  return y;
}

}  // namespace

FloatDecimal ToFloatDecimal(const Extended80& value, int precision) {
  FloatDecimal result;
  // Step 1.
  const int biased = value.BiasedExponent();
  if (biased == 0) return result;
  if (biased == Extended80::kMaxBiasedExponent) {
    if ((value.significand & Extended80::kIntegerBit) == 0 || (value.significand << 1) == 0) {
      result.kind = FloatDecimal::Kind::kInfinity;
      result.negative = value.Negative();
    } else {
      result.kind = FloatDecimal::Kind::kNaN;
    }
    return result;
  }
  if (IsUnnormal(value)) throw EInvalidOp();
  // Step 2.
  const int binary_exponent = biased - Extended80::kBias;
  int exponent = ((binary_exponent * 19728) >> 16) + 1;
  // Step 3.
  SoftExtended n = Unpack(value);
  n.negative = false;
  n = RoundToInteger(Scale(n, 18 - exponent));
  // Step 4.
  if (Compare(n, kTenToThe18) >= 0) {
    n = RoundToInteger(Divide(n, SmallPowers[1]));
    ++exponent;
  }
  // Step 5, for `precision` digits: only the digit after the last one kept
  // decides, never those behind it.
  char g[32];
  std::snprintf(g, sizeof g, "%018llu", static_cast<unsigned long long>(ToUint64(n)));
  const int p = std::clamp(precision, 1, 18);
  std::string digits(g, static_cast<std::size_t>(p));
  if (p < 18 && g[p] >= '5') {
    while (!digits.empty() && digits.back() == '9') digits.pop_back();
    if (digits.empty()) {
      digits.assign(1, '1');
      ++exponent;
    } else {
      ++digits.back();
    }
  } else {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
  }
  result.exponent = static_cast<std::int16_t>(exponent);
  result.negative = !digits.empty() && value.Negative();
  result.digits = digits;
  return result;
}

Extended80 ScaleByPowerOfTen(const Extended80& y, int k) {
  if (k <= -5120 || k >= 5120) throw std::out_of_range("ScaleByPowerOfTen: |k| >= 5120");
  if (y.BiasedExponent() == Extended80::kMaxBiasedExponent) return y;
  if (IsUnnormal(y)) throw EInvalidOp();
  return Pack(Scale(Unpack(y), k));
}

}  // namespace quillgate::testing
