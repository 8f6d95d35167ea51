#include "conversion/decimal_parse.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace quillgate {
namespace {

using Uint128 = unsigned __int128;

// A binary floating-point format: `precision` significand bits, and the
// exponents of its smallest and largest normal values (value = 1.f x 2^e).
struct Format {
  int precision;
  int min_exponent;
  int max_exponent;
};
constexpr Format kExtended{64, -16382, 16383};
constexpr Format kDouble{53, -1022, 1023};
constexpr Format kSingle{24, -126, 127};

// The exact value, or all of it that matters: wide x 2^exponent, with bit
// 127 of `wide` set, plus something below its last bit when `sticky`.
struct Wide {
  Uint128 wide = 0;
  std::int64_t exponent = 0;
  bool sticky = false;
};

// The value rounded into a format: significand x 2^unit_exponent, the
// significand below 2^precision; a normal value has bit precision - 1 set.
struct Rounded {
  std::uint64_t significand = 0;
  std::int64_t unit_exponent = 0;
  bool overflow = false;
};

int BitLength(Uint128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// With `approximate`, a value whose dropped bits lie within kMargin of the
// half is `ambiguous` and left to the exact computation.
constexpr Uint128 kMargin = Uint128{1} << 24;

Rounded RoundInto(const Wide& value, const Format& format, bool approximate, bool& ambiguous) {
  Rounded result;
  // The exponent of bit 127, the leading one.
  const std::int64_t leading = value.exponent + 127;
  if (leading > format.max_exponent) {
    result.overflow = true;
    return result;
  }
  // Bits dropped below the kept ones: more below the smallest normal
  // exponent, where the format keeps fewer.
  std::int64_t shift = 128 - format.precision;
  if (leading < format.min_exponent) shift += format.min_exponent - leading;
  shift = std::min<std::int64_t>(shift, 130);
  const Uint128 w = value.wide;
  if (approximate) {
    const Uint128 dropped = shift >= 128 ? w : w & ((Uint128{1} << shift) - 1);
    const Uint128 half = shift > 128 ? 0 : Uint128{1} << (shift - 1);
    const Uint128 distance = dropped > half ? dropped - half : half - dropped;
    ambiguous = shift > 127 || distance < kMargin;
    if (ambiguous) return result;
  }
  const Uint128 kept = shift >= 128 ? 0 : w >> shift;
  const bool half = shift - 1 >= 128 ? false : ((w >> (shift - 1)) & 1) != 0;
  bool below = value.sticky;
  if (shift - 1 >= 128) {
    below = below || w != 0;
  } else if (shift - 1 > 0) {
    below = below || (w & ((Uint128{1} << (shift - 1)) - 1)) != 0;
  }
  Uint128 rounded = kept + ((half && (below || (kept & 1) != 0)) ? 1 : 0);
  std::int64_t unit = value.exponent + shift;
  if (rounded >> format.precision != 0) {
    // Carried up to the next power of two.
    rounded >>= 1;
    ++unit;
  }
  if (rounded != 0 && unit + format.precision - 1 > format.max_exponent) {
    result.overflow = true;
    return result;
  }
  result.significand = static_cast<std::uint64_t>(rounded);
  result.unit_exponent = unit;
  return result;
}

// Little-endian base 2^32 integers, just what the rare numbers with many
// digits or a large exponent need.
class BigInteger {
 public:
  bool IsZero() const { return limbs_.empty(); }
  void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  void MultiplyByPowerOfFive(std::int64_t power) {
    constexpr std::uint32_t kFiveTo13 = 1220703125;
    for (; power >= 13; power -= 13) MultiplyAdd(kFiveTo13, 0);
    std::uint32_t rest = 1;
    for (; power > 0; --power) rest *= 5;
    MultiplyAdd(rest, 0);
  }
  std::int64_t BitLength() const {
    if (limbs_.empty()) return 0;
    return static_cast<std::int64_t>(limbs_.size()) * 32 - std::countl_zero(limbs_.back());
  }
  void ShiftLeft(std::int64_t bits) {
    if (limbs_.empty() || bits == 0) return;
    const auto words = static_cast<std::size_t>(bits / 32);
    const int rest = static_cast<int>(bits % 32);
    limbs_.insert(limbs_.begin(), words, 0);
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (std::size_t i = words; i < limbs_.size(); ++i) {
        const std::uint32_t limb = limbs_[i];
        limbs_[i] = limb << rest | carry;
        carry = limb >> (32 - rest);
      }
      if (carry != 0) limbs_.push_back(carry);
    }
  }
  void ShiftRightOne() {
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint32_t next = i + 1 < limbs_.size() ? limbs_[i + 1] : 0;
      limbs_[i] = limbs_[i] >> 1 | next << 31;
    }
    Trim();
  }
  int Compare(const BigInteger& other) const {
    if (limbs_.size() != other.limbs_.size()) return limbs_.size() < other.limbs_.size() ? -1 : 1;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    }
    return 0;
  }
  // this -= other, which is not larger.
  void Subtract(const BigInteger& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t d = std::int64_t{limbs_[i]} - borrow -
                       (i < other.limbs_.size() ? std::int64_t{other.limbs_[i]} : 0);
      borrow = d < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    Trim();
  }
  // The 128 bits from bit `from` up (bits below 0 are zero), and whether
  // any bit below `from` is set.
  Uint128 BitsFrom(std::int64_t from, bool& lower_set) const {
    Uint128 bits = 0;
    for (int i = 127; i >= 0; --i) {
      bits = bits << 1 | (Bit(from + i) ? 1 : 0);
    }
    lower_set = false;
    for (std::int64_t i = 0; i < from && !lower_set; ++i) lower_set = Bit(i);
    return bits;
  }

 private:
  bool Bit(std::int64_t i) const {
    if (i < 0) return false;
    const auto word = static_cast<std::size_t>(i / 32);
    return word < limbs_.size() && ((limbs_[word] >> (i % 32)) & 1) != 0;
  }
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// Digits beyond these cannot change the rounding of any format here except
// as "something below": they are folded into the sticky bit.
constexpr std::size_t kMaxDigits = 800;

// The exact value of number (not zero) by big integers.
Wide SlowWide(std::string_view digits, std::int64_t exponent) {
  bool sticky = false;
  if (digits.size() > kMaxDigits) {
    sticky = digits.find_first_not_of('0', kMaxDigits) != std::string_view::npos;
    exponent += static_cast<std::int64_t>(digits.size() - kMaxDigits);
    digits = digits.substr(0, kMaxDigits);
  }
  BigInteger n;
  for (char c : digits) n.MultiplyAdd(10, static_cast<std::uint32_t>(c - '0'));
  Wide result;
  if (exponent >= 0) {
    // n x 5^e x 2^e.
    n.MultiplyByPowerOfFive(exponent);
    const std::int64_t from = n.BitLength() - 128;
    bool lower = false;
    result.wide = n.BitsFrom(from, lower);
    result.exponent = exponent + from;
    result.sticky = sticky || lower;
    return result;
  }
  // n / (5^k x 2^k): a quotient of about 130 bits by shifts and subtractions.
  const std::int64_t k = -exponent;
  BigInteger divisor;
  divisor.MultiplyAdd(0, 1);
  divisor.MultiplyByPowerOfFive(k);
  const std::int64_t scale = divisor.BitLength() - n.BitLength() + 130;
  if (scale >= 0) {
    n.ShiftLeft(scale);
  } else {
    divisor.ShiftLeft(-scale);
  }
  // The quotient lies below 2^131; divisor x 2^131 down to divisor x 2^0.
  constexpr int kQuotientBits = 132;
  divisor.ShiftLeft(kQuotientBits - 1);
  Uint128 high = 0;  // quotient bits above the lowest 64
  std::uint64_t low = 0;
  for (int bit = kQuotientBits - 1; bit >= 0; --bit) {
    const bool one = n.Compare(divisor) >= 0;
    if (one) n.Subtract(divisor);
    high = high << 1 | (low >> 63);
    low = low << 1 | (one ? 1 : 0);
    divisor.ShiftRightOne();
  }
  // The quotient, high:low, normalised to 128 bits.
  const int length = high != 0 ? 64 + BitLength(high) : BitLength(low);
  const int drop = length - 128;  // 2 or 3
  result.wide = (high << (64 - drop)) | (Uint128{low} >> drop);
  result.sticky = sticky || !n.IsZero() || (low & ((std::uint64_t{1} << drop) - 1)) != 0;
  // n / D = q x 2^-scale whichever of the two was shifted.
  result.exponent = -k - scale + drop;
  return result;
}

// Powers of ten to 128 bits: significand (bit 127 set) x 2^exponent.
struct Power {
  Uint128 significand = 0;
  std::int32_t exponent = 0;
};

// The top 128 bits of a x b, normalised; the truncations lose less than
// three units of the last place.
constexpr Power MultiplyPowers(const Power& a, const Power& b) {
  const auto a_high = static_cast<std::uint64_t>(a.significand >> 64);
  const auto a_low = static_cast<std::uint64_t>(a.significand);
  const auto b_high = static_cast<std::uint64_t>(b.significand >> 64);
  const auto b_low = static_cast<std::uint64_t>(b.significand);
  const Uint128 middle1 = Uint128{a_high} * b_low;
  const Uint128 middle2 = Uint128{a_low} * b_high;
  const Uint128 low = Uint128{a_low} * b_low;
  const Uint128 middle = (middle1 & UINT64_MAX) + (middle2 & UINT64_MAX) + (low >> 64);
  Uint128 top = Uint128{a_high} * b_high + (middle1 >> 64) + (middle2 >> 64) + (middle >> 64);
  std::int32_t exponent = a.exponent + b.exponent + 128;
  if ((top >> 127) == 0) {
    top = top << 1 | ((middle >> 63) & 1);
    --exponent;
  }
  return Power{top, exponent};
}

constexpr int kFineSteps = 64;
constexpr int kCoarseSteps = 79;  // 10^(64 x 78) lies beyond every format here

// 10^q for |q| below 64 x kCoarseSteps, from 64 fine and 79 coarse powers
// each way, built by repeated multiplication. Their error stays far
// below kMargin: a few units per multiplication, some 2^14 at most.
struct PowersOfTen {
  Power fine_up[kFineSteps]{}, fine_down[kFineSteps]{};
  Power coarse_up[kCoarseSteps]{}, coarse_down[kCoarseSteps]{};

  constexpr PowersOfTen() {
    const Power one{Uint128{1} << 127, -127};
    const Power ten{Uint128{10} << 124, -124};
    // 2^131 / 10, rounded down: within one unit of a tenth.
    const Power tenth{(Uint128{1} << 127) / 10 * 16 + 12, -131};
    fine_up[0] = fine_down[0] = one;
    for (int b = 1; b < kFineSteps; ++b) {
      fine_up[b] = MultiplyPowers(fine_up[b - 1], ten);
      fine_down[b] = MultiplyPowers(fine_down[b - 1], tenth);
    }
    const Power up64 = MultiplyPowers(fine_up[kFineSteps - 1], ten);
    const Power down64 = MultiplyPowers(fine_down[kFineSteps - 1], tenth);
    coarse_up[0] = coarse_down[0] = one;
    for (int a = 1; a < kCoarseSteps; ++a) {
      coarse_up[a] = MultiplyPowers(coarse_up[a - 1], up64);
      coarse_down[a] = MultiplyPowers(coarse_down[a - 1], down64);
    }
  }

  constexpr Power Get(std::int64_t q) const {
    const std::int64_t magnitude = q < 0 ? -q : q;
    const auto coarse = static_cast<std::size_t>(magnitude / kFineSteps);
    const auto fine = static_cast<std::size_t>(magnitude % kFineSteps);
    if (q < 0) return coarse == 0 ? fine_down[fine] : MultiplyPowers(coarse_down[coarse], fine_down[fine]);
    return coarse == 0 ? fine_up[fine] : MultiplyPowers(coarse_up[coarse], fine_up[fine]);
  }
};

// Made by the compiler: read-only data, nothing to set up at run time.
constexpr PowersOfTen kPowers{};

// Zero, the value as Wide, or too large for every format here. An
// approximate Wide may be off by less than kMargin units.
enum class Magnitude { kZero, kValue, kApproximate, kOverflow };

Magnitude ToWide(const DecimalNumber& number, Wide& out, bool exact_only) {
  if (number.mantissa && !exact_only && number.exponent >= -4900 && number.exponent <= 4900) {
    // The digits read already; below 2^64 x 10^4900 the rounding tells an
    // overflow, and a value too small for it is left to the exact way.
    const std::uint64_t m = *number.mantissa;
    if (m == 0) return Magnitude::kZero;
    const std::int64_t exponent = number.exponent;
    const int lead = std::countl_zero(m);
    const Power p = kPowers.Get(exponent);
    const Power product = MultiplyPowers(Power{Uint128{m << lead} << 64, -lead - 64}, p);
    out.wide = product.significand;
    out.exponent = product.exponent;
    out.sticky = false;
    return Magnitude::kApproximate;
  }
  std::string joined;
  std::string_view digits = number.digits;
  if (!number.fraction_digits.empty()) {
    joined.assign(number.digits);
    joined.append(number.fraction_digits);
    digits = joined;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return Magnitude::kZero;
  digits.remove_prefix(first);
  const std::size_t last = digits.find_last_not_of('0');
  std::int64_t exponent = number.exponent;
  // Trailing zeros are a power of ten.
  exponent += static_cast<std::int64_t>(digits.size() - 1 - last);
  digits = digits.substr(0, last + 1);
  // The value lies in [10^(size + exponent - 1), 10^(size + exponent)).
  const auto size = static_cast<std::int64_t>(digits.size());
  if (exponent > 5000 || size + exponent > 4935) return Magnitude::kOverflow;
  if (size + exponent < -4955) return Magnitude::kZero;  // below half the least subnormal
  if (size > 19 || exact_only) {
    out = SlowWide(digits, exponent);
    return Magnitude::kValue;
  }
  std::uint64_t m = 0;
  for (char c : digits) m = m * 10 + static_cast<std::uint64_t>(c - '0');
  const int lead = std::countl_zero(m);
  const Power p = kPowers.Get(exponent);
  const Power product = MultiplyPowers(Power{Uint128{m << lead} << 64, -lead - 64}, p);
  out.wide = product.significand;
  out.exponent = product.exponent;
  out.sticky = false;
  return Magnitude::kApproximate;
}

}  // namespace

namespace {

// The number rounded into `format`: false when it is too large.
bool Round(const DecimalNumber& number, const Format& format, Rounded& out) {
  Wide wide;
  bool exact_only = false;
  for (;;) {
    const Magnitude magnitude = ToWide(number, wide, exact_only);
    if (magnitude == Magnitude::kOverflow) return false;
    if (magnitude == Magnitude::kZero) {
      out = Rounded{};
      return true;
    }
    bool ambiguous = false;
    out = RoundInto(wide, format, magnitude == Magnitude::kApproximate, ambiguous);
    if (!ambiguous) return !out.overflow;
    exact_only = true;
  }
}

}  // namespace

bool DecimalToExtended(const DecimalNumber& number, Extended80& out) {
  const std::uint16_t sign = number.negative ? 0x8000 : 0;
  Rounded r;
  if (!Round(number, kExtended, r)) return false;
  if (r.overflow) return false;
  if (r.significand == 0) {
    out = Extended80{0, sign};
    return true;
  }
  const bool normal = (r.significand >> 63) != 0;
  const std::int64_t biased = normal ? r.unit_exponent + 63 + Extended80::kBias : 0;
  out = Extended80{r.significand, static_cast<std::uint16_t>(sign | biased)};
  return true;
}

namespace {

// The bits of a double or single from a rounded significand.
template <typename Bits>
bool Pack(const DecimalNumber& number, const Format& format, int bias, Bits& out) {
  const Bits sign = number.negative ? Bits{1} << (sizeof(Bits) * 8 - 1) : 0;
  Rounded r;
  if (!Round(number, format, r)) return false;
  const int fraction_bits = format.precision - 1;
  const Bits fraction = static_cast<Bits>(r.significand) & ((Bits{1} << fraction_bits) - 1);
  const bool normal = (r.significand >> fraction_bits) != 0;
  const Bits biased = normal ? static_cast<Bits>(r.unit_exponent + fraction_bits + bias) : 0;
  out = sign | biased << fraction_bits | fraction;
  return true;
}

}  // namespace

bool DecimalToDouble(const DecimalNumber& number, double& out) {
  std::uint64_t bits = 0;
  if (!Pack(number, kDouble, 1023, bits)) return false;
  out = std::bit_cast<double>(bits);
  return true;
}

bool DecimalToSingle(const DecimalNumber& number, float& out) {
  std::uint32_t bits = 0;
  if (!Pack(number, kSingle, 127, bits)) return false;
  out = std::bit_cast<float>(bits);
  return true;
}

}  // namespace quillgate
