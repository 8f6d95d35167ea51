// Binary form stream to text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "conversion/byte_stream.h"
#include "conversion/form_reader.h"
#include "platform/code_page.h"

namespace quillgate {

// What a conversion reports besides its text.
struct ConversionStats {
  // Characters of wide and UTF-8 strings that the code page could not hold
  // and that were written as "?".
  std::size_t lost_characters = 0;
};

// The state of one conversion: pulls values from the reader and writes their
// text form through a 4096-byte output buffer.
class TextFormWriter {
 public:
  TextFormWriter(FormReader& reader, ByteStream& output);
  // Does not write the buffer out: call Flush, which may raise.
  ~TextFormWriter() = default;
  TextFormWriter(const TextFormWriter&) = delete;
  TextFormWriter& operator=(const TextFormWriter&) = delete;

  // An object block: header line, properties and children one level deeper,
  // then "end".
  void EmitObject();
  // "object Name: TClass", "inherited Name: TClass [2]", "inline TClass".
  void EmitObjectHeader();
  // "Name = value" and CR LF.
  void EmitProperty();
  void EmitValue();
  // Printable runs as literal pieces between apostrophes, control bytes and
  // the apostrophe as "#n"; a line holds at most 64 bytes of the string and
  // never ends between the two bytes of a double-byte character:
  //   It's<CR><LF>ok -> 'It'#39's'#13#10'ok'
  void EmitString(std::string_view s);
  // "{0102FF}"; 32 bytes or more go 32 to a line, one level deeper.
  void EmitBinary();
  void EmitText(std::string_view text) {
    if (text.size() <= kBufferSize - used_) {
      CopyShort(buffer_ + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      EmitTextSlow(text);
    }
  }
  void EmitIndent();
  void EmitNewLine();

  // Writes the buffered bytes to the output; raises EWriteError "Stream
  // write error" on a short write.
  void Flush();

 private:
  void EmitInteger(std::int64_t value);
  void EmitFloat(const Extended80& value);
  void EmitList();
  void EmitSet();
  void EmitCollection();
  void Put(char c) {
    if (used_ == kBufferSize) WriteBlock();
    buffer_[used_++] = c;
  }
  void WriteBlock();
  void EmitTextSlow(std::string_view text);
  // Most tokens are a few bytes long: fixed-size copies beat a call to memcpy.
  static void CopyShort(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }
  void EnterNesting();
  [[noreturn]] void FailUnknownTag(std::uint8_t tag);

  static constexpr std::size_t kBufferSize = 4096;

  FormReader& reader_;
  ByteStream& output_;
  char buffer_[kBufferSize];
  std::size_t used_ = 0;
  int Depth = 0;
  std::string LastObjectName;
  std::string LastPropertyName;
  int nesting_ = 0;
  std::string value_;       // the string value being written, reused
  std::string class_name_;  // the class name of the header being written
  std::string number_;      // the rendering of the number being written
  const LeadBytes& lead_bytes_;
};

// Converts a whole binary form file: `input` stands at its resource header.
// Writes the text form to `output`; on failure the text produced so far still
// reaches `output` before the error goes on.
void ConvertBinaryForm(ByteStream& input, ByteStream& output, ConversionStats* stats = nullptr);

// Converts a form stream: `input` stands at the signature "TPF0".
void ConvertFormStream(ByteStream& input, ByteStream& output, ConversionStats* stats = nullptr);

// True when position i (1-based, 1..L+1) of s holds the second byte of a
// double-byte character: an odd run of lead bytes stands right before it.
bool IsTrailByte(std::string_view s, std::size_t i, const LeadBytes& lead_bytes = LeadByteSet());

}  // namespace quillgate
