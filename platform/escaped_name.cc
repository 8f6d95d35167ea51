/*
 * Walks the text one UTF-8 character at a time and builds an escaped copy. Utf8Length judges what
 * starts at the current position, and its answer decides how many bytes are taken and whether they
 * are copied or escaped.
 */
#include "platform/escaped_name.h"

namespace quillgate {
namespace {

// The length of the valid UTF-8 character at the start of `text`, or 0
// when it begins with a byte that starts none (overlong forms, surrogates
// and code points beyond U+10FFFF included).
std::size_t Utf8Length(std::string_view text) {
  // Reads text[0] unchecked, so the text must not be empty; the caller's loop condition ensures
  // that.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) return 1;
  // Starting at 0xC2 shuts out two-byte overlong forms: C1 BF would decode to 0x7F.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

void AppendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  // Two bits, then three and three: 0xC2 gives 3, 0, 2, written \302.
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string EscapedName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8Length(text.substr(i));
    if (length == 0) {
      AppendOctal(out, byte);
      // Only one byte is skipped, so a valid character right after a broken one is still
      // recognised.
      ++i;
      continue;
    }
    // Length 2 guarantees that text[i + 1] exists.
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080..U+009F: 8-bit controls, CSI (U+009B) among them.
      AppendOctal(out, byte);
      AppendOctal(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // Advanced before the switch, because each continue there goes straight to the next round of
    // the loop.
    ++i;
    switch (byte) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\v': out += "\\v"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
#ifndef _WIN32
      case '\\': out += "\\\\"; continue;
#endif
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      AppendOctal(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace quillgate
