// The 80-bit extended value of a form stream, as stored: read by the form
// reader, rendered by the number formatting.
#pragma once

#include <bit>
#include <cstdint>

namespace quillgate {

// An 80-bit extended value as stored in a form stream: a 64-bit significand
// whose bit 63 is the explicit integer bit, and a 16-bit word holding the
// biased exponent (bits 0-14, bias 16383) and the sign (bit 15).
struct Extended80 {
  // The exponent's bias, its value for infinities and NaNs, and the
  // significand's explicit integer bit: one definition for the reader, the
  // widenings, the arithmetic and the number rendering.
  static constexpr int kBias = 16383;
  static constexpr int kMaxBiasedExponent = 0x7FFF;
  static constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;

  // From the 10 stored bytes, little-endian.
  static Extended80 FromBytes(const unsigned char bytes[10]);
  void ToBytes(unsigned char bytes[10]) const;
  // Exact widenings; subnormal singles and doubles become normal values.
  static Extended80 FromSingle(float value);
  static Extended80 FromDouble(double value);
  static Extended80 FromInt64(std::int64_t value);

  bool Negative() const { return (sign_exponent & 0x8000) != 0; }
  int BiasedExponent() const { return sign_exponent & 0x7FFF; }
};

// The reads and widenings of every floating value a form holds are defined
// here, so that they inline into the writer; the rare subnormal, infinite
// and NaN inputs go through one call.

namespace extended80_internal {

// A single or double field of 0 or all ones: zeros, subnormals (normalised
// here), infinities and NaNs (payload kept). `fraction` is left-aligned
// below the integer bit; `min_exponent` is the binary exponent of the
// format's smallest normal value.
Extended80 WidenUnusual(std::uint16_t sign, bool all_ones, std::uint64_t fraction,
                        int min_exponent);

}  // namespace extended80_internal

inline Extended80 Extended80::FromBytes(const unsigned char bytes[10]) {
  Extended80 value;
  for (int i = 7; i >= 0; --i) value.significand = (value.significand << 8) | bytes[i];
  value.sign_exponent = static_cast<std::uint16_t>(bytes[8] | (bytes[9] << 8));
  return value;
}

inline Extended80 Extended80::FromSingle(float value) {
  using extended80_internal::WidenUnusual;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint16_t sign = (bits >> 31) != 0 ? 0x8000 : 0;
  const unsigned field = (bits >> 23) & 0xFF;
  const std::uint64_t fraction = std::uint64_t{bits & 0x7FFFFF} << 40;
  if (field - 1 >= 0xFE) [[unlikely]] return WidenUnusual(sign, field != 0, fraction, -126);
  return Extended80{kIntegerBit | fraction,
                    static_cast<std::uint16_t>(sign | (field - 127 + kBias))};
}

inline Extended80 Extended80::FromDouble(double value) {
  using extended80_internal::WidenUnusual;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint16_t sign = (bits >> 63) != 0 ? 0x8000 : 0;
  const unsigned field = (bits >> 52) & 0x7FF;
  const std::uint64_t fraction = (bits & 0xFFFFFFFFFFFFF) << 11;
  if (field - 1 >= 0x7FE) [[unlikely]] return WidenUnusual(sign, field != 0, fraction, -1022);
  return Extended80{kIntegerBit | fraction,
                    static_cast<std::uint16_t>(sign | (field - 1023 + kBias))};
}

inline Extended80 Extended80::FromInt64(std::int64_t value) {
  if (value == 0) return Extended80{};
  // Every 64-bit integer fits the significand: the widening is exact.
  const std::uint16_t sign = value < 0 ? 0x8000 : 0;
  const std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  return Extended80{magnitude << shift, static_cast<std::uint16_t>(sign | (kBias + 63 - shift))};
}

}  // namespace quillgate
