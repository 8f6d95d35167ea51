// Binary form bytes written by hand, for tests and fuzz seeds: hexadecimal
// bytes, short and long strings, property records, resource headers and
// whole forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillgate::testing {

// Bytes from a string of hexadecimal pairs, blanks ignored: "FF 0A 00".
std::string Hex(std::string_view pairs);

// A text with "\n" line ends turned into CR LF.
std::string Crlf(std::string_view text);

// A length byte and the text: ShortString("Left") is "\x04Left".
std::string ShortString(std::string_view text);

// A 32-bit integer, least significant byte first.
std::string Int32Bytes(std::int32_t value);

// A long string value: its tag, its length in four bytes and the text.
std::string LongString(std::string_view text);

// A property record: the name as a short string, then the value's bytes,
// tag first.
std::string Property(std::string_view name, std::string_view value);

// A form resource header: FF, type 10, the zero-ended `name`, flags 30 10
// and the data size. The signature follows it.
std::string ResourceHeader(std::string_view name, std::uint32_t data_size = 0);

// A form stream without resource header: the signature and one object of
// class `class_name` named `name`, holding the given property records and
// no children, closed.
std::string FormStream(std::string_view class_name, std::string_view name,
                       std::string_view properties);

// A binary form file: resource header named "T", the signature, and the
// object "Form1: TForm1" holding the given property records, closed.
// BinaryForm(ShortString("Left") + Hex("03 64 00")) prints as
// "object Form1: TForm1 / Left = 100 / end".
std::string BinaryForm(std::string_view properties);

}  // namespace quillgate::testing
