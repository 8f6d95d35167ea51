// Binary form stream to text form.
#pragma once

#include <cstddef>

#include "platform/byte_stream.h"

namespace quillgate {

// What a conversion reports besides its text.
struct ConversionStats {
  // Characters of wide and UTF-8 strings that the code page could not hold
  // and that were written as "?".
  std::size_t lost_characters = 0;
};

// Converts a whole binary form file: `input` stands at its resource header.
// Writes the text form to `output`; on failure the text produced so far still
// reaches `output` before the error goes on.
void ConvertBinaryForm(ByteStream& input, ByteStream& output, ConversionStats* stats = nullptr);

// Converts a form stream: `input` stands at the signature "TPF0".
void ConvertFormStream(ByteStream& input, ByteStream& output, ConversionStats* stats = nullptr);

}  // namespace quillgate
