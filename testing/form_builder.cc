/*
 * Builds the bytes of binary forms from small pieces that callers join by plain concatenation.
 * Each function returns a new string and keeps no state. BinaryForm puts a ResourceHeader before a
 * FormStream and leaves the header's data size at its default of 0, so that field does not follow
 * the length of the properties.
 */
#include "testing/form_builder.h"

#include <stdexcept>

namespace quillgate::testing {

std::string Hex(std::string_view pairs) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::invalid_argument("not a hexadecimal digit");
  };
  std::string bytes;
  // -1 means that no first digit is waiting. In "0A", '0' sets it to 0 and 'A' pushes 0 * 16 + 10,
  // byte 10; a blank may even split a pair.
  int high = -1;
  for (char c : pairs) {
    if (c == ' ' || c == '\n') continue;
    if (high < 0) {
      high = nibble(c);
    } else {
      bytes.push_back(static_cast<char>(high * 16 + nibble(c)));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hexadecimal digits");
  return bytes;
}

std::string Crlf(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

std::string ShortString(std::string_view text) {
  return std::string(1, static_cast<char>(text.size())) + std::string(text);
}

std::string Int32Bytes(std::int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    // The unsigned form shifts in zeros and keeps the two's complement bytes: -2 gives FE FF FF
    // FF.
    bytes[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  }
  return bytes;
}

std::string LongString(std::string_view text) {
  return "\x0C" + Int32Bytes(static_cast<std::int32_t>(text.size())) + std::string(text);
}

std::string Property(std::string_view name, std::string_view value) {
  return ShortString(name) + std::string(value);
}

std::string ResourceHeader(std::string_view name, std::uint32_t data_size) {
  return Hex("FF 0A 00") + std::string(name) + std::string(1, '\0') + Hex("30 10") +
         Int32Bytes(static_cast<std::int32_t>(data_size));
}

std::string FormStream(std::string_view class_name, std::string_view name,
                       std::string_view properties) {
  // The first closing zero ends the property records, the second the empty list of children.
  return "TPF0" + ShortString(class_name) + ShortString(name) + std::string(properties) +
         Hex("00 00");
}

std::string BinaryForm(std::string_view properties) {
  return ResourceHeader("T") + FormStream("TForm1", "Form1", properties);
}

}  // namespace quillgate::testing
