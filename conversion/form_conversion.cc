/*
 * Converts a whole form, text or binary, to the chosen notation. Text input goes through a binary
 * stream in memory: ReadTextForm fills it, and it is then either written out behind a resource
 * header or turned back into text by ConvertFormStream. Binary input goes to the text writer
 * directly, or is copied block by block.
 */
#include "conversion/form_conversion.h"

#include <cstdint>

#include "conversion/form_reader.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

// With 3 bytes before the name and 7 after it, the header takes at most 73 bytes, within the 79
// that SkipResourceHeader reads.
constexpr std::size_t kLongestResourceName = 63;

void WriteAll(ByteStream& output, std::string_view bytes) {
  if (output.Write(bytes.data(), bytes.size()) != bytes.size()) throw EWriteError(kStreamWriteError);
}

}  // namespace

const char* TargetName(FormTarget target) {
  switch (target) {
    case FormTarget::kAnsi:
      return "ansi";
    case FormTarget::kUtf8:
      return "utf8";
    case FormTarget::kBinary:
      return "binary";
  }
  return "";
}

FormKind KindOfForm(std::string_view head) {
  // The length 3 is given because the pattern ends in a zero byte, at which a plain literal would
  // be cut short.
  if (head.size() >= 3 && head.substr(0, 3) == std::string_view("\xFF\x0A\x00", 3)) {
    return FormKind::kBinary;
  }
  return IsTextFormHeader(head) ? FormKind::kText : FormKind::kNotForm;
}

std::string BinaryFormHeader(std::string_view stream) {
  // The class name follows the signature and an object prefix, if any.
  std::string name;
  std::size_t i = 4;
  // A high nibble of F marks a prefix; otherwise this byte is already the length of the class
  // name.
  if (i < stream.size() && (static_cast<unsigned char>(stream[i]) & 0xF0) == 0xF0) {
    const bool position = (stream[i] & kChildPositionFlag) != 0;
    ++i;
    if (position && i < stream.size()) {
      const auto tag = static_cast<unsigned char>(stream[i]);
      // Steps over the tag and its 1, 2 or 4 bytes. With an 8-bit position, i goes 4, 5, 7, and
      // stream[7] is the name's length.
      i += tag == Int8Tag ? 2 : tag == Int16Tag ? 3 : 5;
    }
  }
  if (i < stream.size()) {
    const auto length = static_cast<unsigned char>(stream[i]);
    name = std::string(stream.substr(i + 1, length));
  }
  if (name.size() > kLongestResourceName) name.resize(kLongestResourceName);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string header("\xFF\x0A\x00", 3);
  header += name;
  header.push_back('\0');
  header += "\x30\x10";
  const auto size = static_cast<std::uint32_t>(stream.size());
  // The size goes low byte first: 300 is written as 2C 01 00 00.
  for (int k = 0; k < 4; ++k) header.push_back(static_cast<char>(size >> (8 * k)));
  return header;
}

void ConvertTextForm(std::string_view text, ByteStream& output, FormTarget target,
                     ConversionStats* stats) {
  std::string stream;
  TextFormInfo info;
  const StringKinds kinds = target == FormTarget::kBinary ? StringKinds::kSmallest : StringKinds::kUnicode;
  try {
    info = ReadTextForm(text, stream, kinds);
  } catch (const EParserError&) {
    // What was read before the error, then the error.
    if (target != FormTarget::kBinary) {
      // The stream breaks off where the parser stopped, so the writer is expected to run out of
      // input; that EReadError is dropped and the parser's error is raised again below.
      MemoryViewStream partial(stream);
      try {
        ConvertFormStream(partial, output, nullptr, EncodingOf(target));
      } catch (const EReadError&) {
      }
    }
    throw;
  }
  if (target == FormTarget::kBinary) {
    // The header holds the stream's size, so it can be written only after the whole text has been
    // read. A syntax error therefore leaves a binary output untouched.
    WriteAll(output, BinaryFormHeader(stream));
    WriteAll(output, stream);
    if (stats) stats->lost_characters = info.lost_characters;
    return;
  }
  MemoryViewStream values(stream);
  ConversionStats converted;
  ConvertFormStream(values, output, &converted, EncodingOf(target));
  // Characters can be lost while the text is read and again while it is written, so the two counts
  // are added.
  if (stats) stats->lost_characters = converted.lost_characters + info.lost_characters;
}

void ConvertBinaryFormTo(ByteStream& input, ByteStream& output, FormTarget target,
                         ConversionStats* stats) {
  if (target != FormTarget::kBinary) {
    ConvertBinaryForm(input, output, stats, EncodingOf(target));
    return;
  }
  char block[65536];
  while (std::size_t n = input.Read(block, sizeof block)) WriteAll(output, std::string_view(block, n));
  if (stats) stats->lost_characters = 0;
}

}  // namespace quillgate
