#include "conversion/extended80.h"

#include <bit>

namespace quillgate {
namespace {

constexpr int kBias = 16383;
constexpr int kMaxBiasedExponent = 0x7FFF;
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

}  // namespace

Extended80 Extended80::FromBytes(const unsigned char bytes[10]) {
  Extended80 value;
  for (int i = 7; i >= 0; --i) value.significand = (value.significand << 8) | bytes[i];
  value.sign_exponent = static_cast<std::uint16_t>(bytes[8] | (bytes[9] << 8));
  return value;
}

void Extended80::ToBytes(unsigned char bytes[10]) const {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(significand >> (8 * i));
  bytes[8] = static_cast<unsigned char>(sign_exponent);
  bytes[9] = static_cast<unsigned char>(sign_exponent >> 8);
}

Extended80 Extended80::FromSingle(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint16_t sign = (bits >> 31) != 0 ? 0x8000 : 0;
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint64_t fraction = bits & 0x7FFFFF;
  if (field == 0xFF) {
    // Infinity, or a NaN with its payload kept.
    return Extended80{kIntegerBit | (fraction << 40),
                      static_cast<std::uint16_t>(sign | kMaxBiasedExponent)};
  }
  if (field == 0) {
    if (fraction == 0) return Extended80{0, sign};
    // fraction x 2^-149, normalised.
    const int shift = std::countl_zero(fraction);
    return Extended80{fraction << shift,
                      static_cast<std::uint16_t>(sign | (kBias + 63 - 149 - shift))};
  }
  return Extended80{kIntegerBit | (fraction << 40),
                    static_cast<std::uint16_t>(sign | (field - 127 + kBias))};
}

Extended80 Extended80::FromDouble(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint16_t sign = (bits >> 63) != 0 ? 0x8000 : 0;
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFF;
  if (field == 0x7FF) {
    return Extended80{kIntegerBit | (fraction << 11),
                      static_cast<std::uint16_t>(sign | kMaxBiasedExponent)};
  }
  if (field == 0) {
    if (fraction == 0) return Extended80{0, sign};
    // fraction x 2^-1074, normalised.
    const int shift = std::countl_zero(fraction);
    return Extended80{fraction << shift,
                      static_cast<std::uint16_t>(sign | (kBias + 63 - 1074 - shift))};
  }
  return Extended80{kIntegerBit | (fraction << 11),
                    static_cast<std::uint16_t>(sign | (field - 1023 + kBias))};
}

Extended80 Extended80::FromInt64(std::int64_t value) {
  if (value == 0) return Extended80{};
  // Every 64-bit integer fits the significand: the widening is exact.
  const std::uint16_t sign = value < 0 ? 0x8000 : 0;
  const std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  return Extended80{magnitude << shift, static_cast<std::uint16_t>(sign | (kBias + 63 - shift))};
}

}  // namespace quillgate
