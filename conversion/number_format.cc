#include "conversion/number_format.h"

#include <bit>
#include <cstring>
#include <utility>

// The digit split of step 5 works in SSE2's vector registers, which every
// x86-64 processor has, and the project builds for x86-64 only: it takes
// some 40 instructions fewer per value than the same split in 64-bit words.
#if !defined(__SSE2__)
#error "The number rendering's digit split needs SSE2"
#endif
#include <emmintrin.h>

#include "platform/decimal_separator.h"
#include "platform/errors.h"

// The steps named below are those written out in number_format.h.

namespace quillgate {

// The factors of step 3. Generated once from exact integer powers of ten;
// tests/core checks every entry against 10^n rounded with big-integer
// arithmetic.
constexpr std::array<SoftExtended, 32> kSmallPowers = {{
    {0x8000000000000000, 0},    // 1E0
    {0xA000000000000000, 3},    // 1E1
    {0xC800000000000000, 6},    // 1E2
    {0xFA00000000000000, 9},    // 1E3
    {0x9C40000000000000, 13},   // 1E4
    {0xC350000000000000, 16},   // 1E5
    {0xF424000000000000, 19},   // 1E6
    {0x9896800000000000, 23},   // 1E7
    {0xBEBC200000000000, 26},   // 1E8
    {0xEE6B280000000000, 29},   // 1E9
    {0x9502F90000000000, 33},   // 1E10
    {0xBA43B74000000000, 36},   // 1E11
    {0xE8D4A51000000000, 39},   // 1E12
    {0x9184E72A00000000, 43},   // 1E13
    {0xB5E620F480000000, 46},   // 1E14
    {0xE35FA931A0000000, 49},   // 1E15
    {0x8E1BC9BF04000000, 53},   // 1E16
    {0xB1A2BC2EC5000000, 56},   // 1E17
    {0xDE0B6B3A76400000, 59},   // 1E18
    {0x8AC7230489E80000, 63},   // 1E19
    {0xAD78EBC5AC620000, 66},   // 1E20
    {0xD8D726B7177A8000, 69},   // 1E21
    {0x878678326EAC9000, 73},   // 1E22
    {0xA968163F0A57B400, 76},   // 1E23
    {0xD3C21BCECCEDA100, 79},   // 1E24
    {0x84595161401484A0, 83},   // 1E25
    {0xA56FA5B99019A5C8, 86},   // 1E26
    {0xCECB8F27F4200F3A, 89},   // 1E27
    {0x813F3978F8940984, 93},   // 1E28
    {0xA18F07D736B90BE5, 96},   // 1E29
    {0xC9F2C9CD04674EDF, 99},   // 1E30
    {0xFC6F7C4045812296, 102},  // 1E31
}};

constexpr std::array<SoftExtended, 16> kMediumPowers = {{
    {0x8000000000000000, 0},     // 1E0
    {0x9DC5ADA82B70B59E, 106},   // 1E32
    {0xC2781F49FFCFA6D5, 212},   // 1E64
    {0xEFB3AB16C59B14A3, 318},   // 1E96
    {0x93BA47C980E98CE0, 425},   // 1E128
    {0xB616A12B7FE617AA, 531},   // 1E160
    {0xE070F78D3927556B, 637},   // 1E192
    {0x8A5296FFE33CC930, 744},   // 1E224
    {0xAA7EEBFB9DF9DE8E, 850},   // 1E256
    {0xD226FC195C6A2F8C, 956},   // 1E288
    {0x81842F29F2CCE376, 1063},  // 1E320
    {0x9FA42700DB900AD2, 1169},  // 1E352
    {0xC4C5E310AEF8AA17, 1275},  // 1E384
    {0xF28A9C07E9B09C59, 1381},  // 1E416
    {0x957A4AE1EBF7F3D4, 1488},  // 1E448
    {0xB83ED8DC0795A262, 1594},  // 1E480
}};

constexpr std::array<SoftExtended, 10> kLargePowers = {{
    {0x8000000000000000, 0},      // 1E0
    {0xE319A0AEA60E91C7, 1700},   // 1E512
    {0xC976758681750C17, 3401},   // 1E1024
    {0xB2B8353B3993A7E4, 5102},   // 1E1536
    {0x9E8B3B5DC53D5DE5, 6803},   // 1E2048
    {0x8CA554C020A1F0A6, 8504},   // 1E2560
    {0xF9895D25D88B5A8B, 10204},  // 1E3072
    {0xDD5DC8A2BF27F3F8, 11905},  // 1E3584
    {0xC46052028A20979B, 13606},  // 1E4096
    {0xAE3511626ED559F0, 15307},  // 1E4608
}};

constinit const std::array<SoftExtended, 32> SmallPowers = kSmallPowers;
constinit const std::array<SoftExtended, 16> MediumPowers = kMediumPowers;
constinit const std::array<SoftExtended, 10> LargePowers = kLargePowers;

namespace {

constexpr int kKeptDigits = 15;    // step 5
constexpr int kScaledDigits = 18;  // the digits of N, step 3

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

constexpr char kDigitPairs[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

// Writes the decimal digits of `value` backwards, ending just before `end`;
// gives the first digit's position.
char* WriteDigitsBackward(char* end, std::uint64_t value) {
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// `condition ? if_true : if_false` by a mask, for the choices that go
// either way with the data, which the compiler could otherwise make a branch
// that random digits mispredict.
template <typename T>
inline T Select(bool condition, T if_true, T if_false) {
  const T mask = T{0} - static_cast<T>(condition);
  return if_false ^ ((if_true ^ if_false) & mask);
}

// Writes the bytes of `bytes`, lowest first.
template <typename Word>
inline void StoreBytes(char* to, Word bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &bytes, sizeof bytes);
  } else {
    for (std::size_t i = 0; i < sizeof bytes; ++i) to[i] = static_cast<char>(bytes >> (8 * i));
  }
}

// Step 2: the decimal exponent estimated with 19728 / 65536, just below
// log10(2).
constexpr int EstimateDecimalExponent(std::int32_t binary_exponent) {
  return ((binary_exponent * 19728) >> 16) + 1;
}

// The operations of step 3 on the positive value significand x
// 2^(exponent - 63), held in two plain integers that the compiler keeps in
// registers.

// Multiplies by `factor`, rounded once as Multiply does.
inline void MultiplyMagnitude(std::uint64_t& significand, std::int32_t& exponent,
                              const SoftExtended& factor) {
  exponent += factor.exponent;
  MultiplySignificand(significand, exponent, factor.significand);
}

// The reciprocal of each significand of a table, for DivideSignificand.
template <std::size_t N>
constexpr std::array<std::uint64_t, N> Reciprocals(const std::array<SoftExtended, N>& powers) {
  std::array<std::uint64_t, N> reciprocals{};
  for (std::size_t i = 0; i < N; ++i) reciprocals[i] = Reciprocal(powers[i].significand);
  return reciprocals;
}
constexpr auto kSmallReciprocals = Reciprocals(kSmallPowers);
constexpr auto kMediumReciprocals = Reciprocals(kMediumPowers);
constexpr auto kLargeReciprocals = Reciprocals(kLargePowers);

// Divides by `divisor`, rounded once as Divide does, with the divisor's
// reciprocal from a table.
inline void DivideMagnitude(std::uint64_t& significand, std::int32_t& exponent,
                            const SoftExtended& divisor, std::uint64_t reciprocal) {
  exponent -= divisor.exponent;
  DivideSignificand(significand, exponent, divisor.significand, reciprocal);
}

// Rounds to the integer N. As the estimate of step 2 is off by at most one,
// N lies in [10^16, 10^19], its exponent from 53 to 63, so that 0 to 10
// bits lie after the point and N never rounds up to 2^64.
inline std::uint64_t RoundMagnitude(std::uint64_t significand, std::int32_t exponent) {
  return RoundedInteger(significand, 63 - exponent);
}

// Step 4's division: Divide(N, 10) rounded to an integer, for an integer N
// from 10^18 to below 2^64, in integer arithmetic. N / 10 = q + r / 10
// with q below 2^61, so its 64-bit significand keeps at least 3 bits after
// the point: the first rounding (to 1/8 or finer) can make no tie out of
// r / 10 and never reaches the next integer, and the second, to an
// integer, is then the rounding of q + r / 10 itself. kTenths holds r / 10
// as the bits after the point that RoundsUp takes, rounded up, so that
// only r = 5 gives the half exactly.
constexpr std::array<std::uint64_t, 10> kTenths = [] {
  std::array<std::uint64_t, 10> tenths{};
  for (unsigned r = 0; r < 10; ++r) {
    tenths[r] = static_cast<std::uint64_t>(((static_cast<unsigned __int128>(r) << 64) + 9) / 10);
  }
  return tenths;
}();
inline std::uint64_t DivideByTen(std::uint64_t n) {
  const std::uint64_t q = n / 10;
  return q + RoundsUp(q, kTenths[n % 10]);
}

// A fast path for steps 2 and 3, measured to matter (some 20 instructions
// fewer per value near 1, most values of a form): the binary exponents
// whose scaling takes one factor, 10^1 to 10^31 (D from -13 to 17). For
// each, the table built at compile time from the same estimate holds the
// factor, the sum of the value's and the factor's binary exponents and D,
// so that the multiplication need not wait for the estimate. It agrees
// with the steps as written, which testing/float_decimal.cc follows:
// RenderingAgainstProcedure (every binary exponent in PowersOfTenAndTwo,
// the values near 1 in RandomBitPatterns and ShortDecimals) and
// HardwareComparison hold the two together.
struct OneFactor {
  std::uint64_t factor;
  std::int32_t exponents_sum;
  std::int32_t exponent;
};
constexpr std::int32_t kFirstOneFactor = [] {
  std::int32_t e = 0;
  while (kScaledDigits - EstimateDecimalExponent(e - 1) < 32) --e;
  return e;
}();
constexpr auto kOneFactors = [] {
  std::array<OneFactor, 128> table{};
  std::size_t size = 0;
  for (std::int32_t e = kFirstOneFactor;; ++e) {
    const int k = kScaledDigits - EstimateDecimalExponent(e);
    if (k < 1) break;
    table[size++] = {kSmallPowers[k].significand, e + kSmallPowers[k].exponent,
                     EstimateDecimalExponent(e)};
  }
  return std::pair{table, size};
}();

// N and D.
struct ScaledValue {
  std::uint64_t integer;
  int exponent;
};

// Steps 2 and 3 for a valid number: N, and D as estimated.
ScaledValue ScaleToEighteenDigits(const Extended80& value) {
  const std::int32_t binary_exponent = value.BiasedExponent() - Extended80::kBias;
  const auto row = static_cast<std::uint32_t>(binary_exponent - kFirstOneFactor);
  if (row < kOneFactors.second) [[likely]] {
    const OneFactor& one = kOneFactors.first[row];
    std::uint64_t significand = value.significand;
    std::int32_t scaled_exponent = one.exponents_sum;
    MultiplySignificand(significand, scaled_exponent, one.factor);
    return {RoundMagnitude(significand, scaled_exponent), one.exponent};
  }
  const int exponent = EstimateDecimalExponent(binary_exponent);
  const int k = kScaledDigits - exponent;
  std::uint64_t significand = value.significand;
  std::int32_t scaled_exponent = binary_exponent;
  if (k >= 0) {
    const unsigned small = static_cast<unsigned>(k) % 32;
    const unsigned medium = static_cast<unsigned>(k) / 32 % 16;
    const unsigned large = static_cast<unsigned>(k) / 512;
    if (small != 0) MultiplyMagnitude(significand, scaled_exponent, kSmallPowers[small]);
    if (medium != 0) MultiplyMagnitude(significand, scaled_exponent, kMediumPowers[medium]);
    if (large != 0) MultiplyMagnitude(significand, scaled_exponent, kLargePowers[large]);
  } else {
    const unsigned n = static_cast<unsigned>(-k);
    const unsigned small = n % 32;
    const unsigned medium = n / 32 % 16;
    const unsigned large = n / 512;
    if (small != 0) {
      DivideMagnitude(significand, scaled_exponent, kSmallPowers[small],
                      kSmallReciprocals[small]);
    }
    if (medium != 0) {
      DivideMagnitude(significand, scaled_exponent, kMediumPowers[medium],
                      kMediumReciprocals[medium]);
    }
    if (large != 0) {
      DivideMagnitude(significand, scaled_exponent, kLargePowers[large],
                      kLargeReciprocals[large]);
    }
  }
  return {RoundMagnitude(significand, scaled_exponent), exponent};
}

// Step 4. N is an integer already, so only the division needs rounding.
ScaledValue MendLowEstimate(ScaledValue scaled) {
  if (scaled.integer >= kPowersOfTen[kScaledDigits]) {
    return {DivideByTen(scaled.integer), scaled.exponent + 1};
  }
  return scaled;
}

// What steps 1 to 5 give, kept in registers: the 15 digits, the trailing
// "0"s included, as characters in the bytes of `ascii` (the first in the
// lowest byte), and how many of them are significant.
struct Digits {
  enum class Kind { kNumber, kInfinity, kNaN };
  Kind kind = Kind::kNumber;
  int exponent = 0;
  bool negative = false;
  int count = 0;
  unsigned __int128 ascii = 0;
};

// Step 5's digits: the 15 digits kept of N + 500, `rounded`, to
// result.ascii, and the number of them up to the last one that is not 0 to
// result.count. Two halves of eight digits (a leading 0 and digits 1 to 7,
// digits 8 to 15) come from two divisions; then all 16 are worked out at
// once in the lanes of one vector, split into fours, pairs and single
// digits.
inline void SplitDigits(std::uint64_t rounded, Digits& result) {
  const std::uint64_t first = rounded / 100000000000;
  const std::uint64_t last = rounded / 1000 - first * 100000000;
  const __m128i eights =
      _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first));
  // x / 10^4 = x * 3518437209 >> 45 for x below 10^8.
  const __m128i high_fours =
      _mm_srli_epi64(_mm_mul_epu32(eights, _mm_set1_epi32(static_cast<int>(3518437209u))), 45);
  const __m128i low_fours =
      _mm_sub_epi64(eights, _mm_mul_epu32(high_fours, _mm_set1_epi32(10000)));
  // Lanes of 32 bits: the four groups of four digits, in order.
  const __m128i fours = _mm_or_si128(high_fours, _mm_slli_epi64(low_fours, 32));
  // x / 100 = x * 5243 >> 19 for x below 43699.
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
  const __m128i below_hundred =
      _mm_sub_epi16(fours, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
  // Lanes of 16 bits: the eight pairs of digits (below 100), in order.
  const __m128i pairs = _mm_or_si128(hundreds, _mm_slli_epi32(below_hundred, 16));
  // x / 10 = x * 6554 >> 16 for x below 100.
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  const __m128i digits = _mm_or_si128(tens, _mm_slli_epi16(ones, 8));
  const auto zero_digits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(digits, _mm_setzero_si128())));
  // The last digit that is not 0 is the highest bit of the others: the
  // leading 0 is never it, as N is at least 10^16.
  result.count = std::bit_width(~zero_digits & 0xFFFF) - 1;
  const __m128i ascii = _mm_add_epi8(_mm_srli_si128(digits, 1), _mm_set1_epi8('0'));
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(ascii));
  const auto high =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(ascii, ascii)));
  result.ascii = static_cast<unsigned __int128>(high) << 64 | low;
}

// Steps 1 to 5.
void FindDigits(const Extended80& value, Digits& result) {
  // Step 1.
  const int biased = value.BiasedExponent();
  if (biased == 0) return;  // "0"
  if (biased == Extended80::kMaxBiasedExponent) {
    const bool infinity =
        (value.significand & Extended80::kIntegerBit) == 0 || (value.significand << 1) == 0;
    result.kind = infinity ? Digits::Kind::kInfinity : Digits::Kind::kNaN;
    result.negative = infinity && value.Negative();
    return;
  }
  if ((value.significand & Extended80::kIntegerBit) == 0) throw EInvalidOp();
  const ScaledValue scaled = MendLowEstimate(ScaleToEighteenDigits(value));
  // Step 5: the sixteenth digit is 5 or above exactly when adding 500 to N
  // carries into the fifteenth, so the 15 digits kept are those of
  // (N + 500) / 1000.
  std::uint64_t rounded = scaled.integer + 500;
  result.exponent = scaled.exponent;
  if (rounded >= kPowersOfTen[kScaledDigits]) [[unlikely]] {
    // The carry ran out of the first digit: "1" one place up, the digits of
    // 10^14, so that plain notation finds its "0"s (99999.99999999999 is
    // written 100000).
    rounded = kPowersOfTen[kScaledDigits - 1];
    ++result.exponent;
  }
  SplitDigits(rounded, result);
  result.negative = value.Negative();
}

// Step 6's exponent: "E" and `exponent` (-4951 to 4932) as in "E-7",
// "E308", in the bytes of a word, the "E" lowest; `length` takes the number
// of characters.
inline std::uint64_t ExponentText(int exponent, int& length) {
  const bool negative = exponent < 0;
  const auto magnitude = static_cast<std::uint32_t>(negative ? -exponent : exponent);
  // The hundreds and the last two digits in lanes of 16 bits, then each
  // split into tens and ones.
  const std::uint32_t hundreds = magnitude * 5243 >> 19;  // x / 100 for x below 43699
  const std::uint64_t pairs = hundreds | std::uint64_t{magnitude - hundreds * 100} << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F;
  const std::uint64_t digits = (tens | (pairs - tens * 10) << 8) + 0x30303030;
  const int count = 1 + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000);
  length = 1 + negative + count;
  const std::uint64_t shown = digits >> (8 * (4 - count));  // leading zeros out
  return 'E' | Select<std::uint64_t>(negative, '-' << 8 | shown << 16, shown << 8);
}

}  // namespace

char* WriteInteger(char* out, std::int64_t value) {
  const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  if (value < 0) *out++ = '-';
  int digits = 1;
  while (digits < 20 && magnitude >= kPowersOfTen[digits]) ++digits;
  out += digits;
  WriteDigitsBackward(out, magnitude);
  return out;
}

std::string FormatInteger(std::int64_t value) {
  std::string out;
  AppendInteger(out, value);
  return out;
}

void AppendInteger(std::string& out, std::int64_t value) {
  char buffer[kMaxNumberText];
  out.append(buffer, static_cast<std::size_t>(WriteInteger(buffer, value) - buffer));
}

std::string FormatFloatGeneral(const Extended80& value) {
  std::string out;
  AppendFloatGeneral(out, value);
  return out;
}

void AppendFloatGeneral(std::string& out, const Extended80& value) {
  char buffer[kMaxNumberText];
  const char* end = WriteFloatGeneral(buffer, value, DecimalSeparator());
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

char* WriteFloatGeneral(char* p, Extended80 value, char separator) {
  Digits r;
  FindDigits(value, r);
  if (r.kind == Digits::Kind::kInfinity) {
    if (r.negative) *p++ = '-';
    std::memcpy(p, "INF", 3);
    return p + 3;
  }
  if (r.kind == Digits::Kind::kNaN) {
    std::memcpy(p, "NAN", 3);
    return p + 3;
  }

  // Step 6. The digits go out 16 bytes at a time, the separator after them
  // as if there were more, and the end moves on by what counts;
  // kMaxNumberText leaves room for the rest. So does the sign.
  *p = '-';
  p += r.negative;
  const int exponent = r.exponent;
  const int count = r.count;
  if (exponent > kKeptDigits || exponent < -3) {
    p[0] = static_cast<char>(r.ascii);
    p[1] = separator;
    StoreBytes(p + 2, r.ascii >> 8);
    p += Select(count > 1, count + 1, 1);
    int length;
    StoreBytes(p, ExponentText(exponent - 1, length));
    return p + length;
  }
  if (exponent >= 1) {
    // The first `exponent` of the 15 digits, trailing "0"s included.
    StoreBytes(p, r.ascii);
    p[exponent] = separator;
    StoreBytes(p + exponent + 1, r.ascii >> (8 * exponent));
    return p + Select(count > exponent, count + 1, exponent);
  }
  *p++ = '0';
  if (count > 0) {
    *p++ = separator;
    std::memcpy(p, "000", 3);
    p += -exponent;
    StoreBytes(p, r.ascii);
    p += count;
  }
  return p;
}

Extended80 number_format_internal::CurrencyThroughExtended(std::int64_t count) {
  const SoftExtended& ten_thousand = SmallPowers[4];
  const SoftExtended amount =
      Divide(Multiply(SoftExtended::FromInt64(count), ten_thousand), ten_thousand);
  // Above 2^64 / 10000 in magnitude: far from zero and from the largest
  // value, a normal 80-bit value.
  return Extended80{amount.significand,
                    static_cast<std::uint16_t>((amount.negative ? 0x8000 : 0) |
                                               (amount.exponent + Extended80::kBias))};
}

}  // namespace quillgate
