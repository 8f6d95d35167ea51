// The 80-bit extended value of a form stream, as stored: read by the form
// reader, rendered by the number formatting.
#pragma once

#include <cstdint>

namespace quillgate {

// An 80-bit extended value as stored in a form stream: a 64-bit significand
// whose bit 63 is the explicit integer bit, and a 16-bit word holding the
// biased exponent (bits 0-14, bias 16383) and the sign (bit 15).
struct Extended80 {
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

}  // namespace quillgate
