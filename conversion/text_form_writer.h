// Binary form stream to text form.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "conversion/text_encoding.h"
#include "platform/byte_stream.h"

namespace quillgate {

// What a conversion reports besides its text.
struct ConversionStats {
  // Characters of wide and UTF-8 strings that the code page could not hold
  // and that were written as "?" or as a closest fit (a character that looks
  // like it): either way the original does not come back from the text.
  std::size_t lost_characters = 0;
};

// Converts a whole binary form file: `input` stands at its resource header.
// Writes the text form to `output` in blocks of 4096 bytes and the rest at
// the end; on failure the text produced so far still reaches `output` before
// the error goes on. `encoding` kUtf8 gives the UTF-8 view of the text form
// instead of the ANSI bytes that are stored (then nothing is lost).
void ConvertBinaryForm(ByteStream& input, ByteStream& output, ConversionStats* stats = nullptr,
                       TextEncoding encoding = TextEncoding::kAnsi);

// Converts a form stream: `input` stands at the signature "TPF0".
void ConvertFormStream(ByteStream& input, ByteStream& output, ConversionStats* stats = nullptr,
                       TextEncoding encoding = TextEncoding::kAnsi);

// Single string values written as the writer writes them, for a rewrite
// that changes only the strings of a text form.
class StringValueWriter {
 public:
  explicit StringValueWriter(TextEncoding encoding);
  ~StringValueWriter();
  StringValueWriter(const StringValueWriter&) = delete;
  StringValueWriter& operator=(const StringValueWriter&) = delete;

  // The text of the string `s` (bytes in the code page, or UTF-8 for the
  // UTF-8 encodings) where the writer's depth is `depth`, as it follows
  // "Name = " or begins a list element: a string longer than 64 bytes
  // begins with CR LF and the indentation of depth + 1.
  //   ("Hi", 1)       -> "'Hi'"
  //   (70 x "a", 1)   -> "\r\n    'aaa...a' +\r\n    'aaaaaa'"
  std::string Write(std::string_view s, int depth);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace quillgate
