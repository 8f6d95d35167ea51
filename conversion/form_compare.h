// Two forms compared value by value, as a text form holds values: how a
// conversion is checked once its result is on disk, by reading the result
// back with the other reader.
//
// Values are the same when a text form cannot tell them apart:
//  - integers by value, whatever their size (8, 16, 32 or 64 bits);
//  - floating values by their 15-digit text, with their kind's suffix, so
//    that a date of 17 digits equals its 15-digit text read back, a zero
//    equals a negative zero, and an integer equals a float that prints as
//    it (12 and 12.0); a value the text cannot bring back (a currency at
//    2^63, the smallest normal extended, which prints just below itself)
//    is a difference;
//  - strings by their characters in the encoding given, whatever their
//    kind, so that in the ANSI encoding a closest-fit character equals the
//    character it stands for: its loss is counted by the conversion, and
//    is no fault;
//  - names, identifiers, sets, lists, collections and binary data exactly.
#pragma once

#include <optional>
#include <string>

#include "conversion/text_encoding.h"
#include "platform/byte_stream.h"

namespace quillgate {

struct FormDifference {
  // Where: the open objects and the property, "Form1.Panel1.Caption", with
  // an element's place in a list or collection ("Items.Strings[3]").
  std::string place;
  // What: "the string differs", "a property is missing"...
  std::string what;
  // "Form1.Panel1.Caption: the string differs"
  std::string Text() const { return place.empty() ? what : place + ": " + what; }
};

// Compares the binary form streams `a` and `b`, both at their signature
// "TPF0", strings read in `encoding` (the ANSI code page, or UTF-8). Gives
// the first difference, or nothing when every value is the same. Raises
// what reading `a` or `b` raises.
std::optional<FormDifference> CompareFormStreams(ByteStream& a, ByteStream& b,
                                                 TextEncoding encoding);

}  // namespace quillgate
