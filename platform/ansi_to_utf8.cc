#include "platform/ansi_to_utf8.h"

#include <cstdint>

namespace quillgate {

void AppendUtf16AsUtf8(const char16_t* units, std::size_t count, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + 3 * count);  // a unit takes at most three bytes; a pair four
  char* p = out.data() + start;
  auto put = [&p](std::uint32_t byte) { *p++ = static_cast<char>(byte); };
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = units[i];
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | c >> 6);
      put(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
      put(0xF0 | c >> 18);
      put(0x80 | (c >> 12 & 0x3F));
      put(0x80 | (c >> 6 & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // half a pair says nothing
      put(0xE0 | c >> 12);
      put(0x80 | (c >> 6 & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

void AnsiToUtf8::Append(std::string_view ansi, std::string& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(ansi.data());
  const std::size_t length = ansi.size();
  std::size_t i = 0;
  while (i < length) {
    // ASCII is the same in every Windows ANSI code page, and ICU's tables
    // for some of them swap control characters: it never sees ASCII.
    std::size_t ascii = i;
    while (i < length && bytes[i] < 0x80) ++i;
    out.append(ansi.data() + ascii, i - ascii);
    if (i == length) break;
    // A run of non-ASCII characters; the second byte of a double-byte one
    // may be ASCII.
    const std::size_t run = i;
    while (i < length && bytes[i] >= 0x80) i += lead_bytes_[bytes[i]] && i + 1 < length ? 2 : 1;
    if (!DecodeRun(ansi.substr(run, i - run))) {
      AppendUtf16AsUtf8(u"\xFFFD", 1, out);
      continue;
    }
    AppendUtf16AsUtf8(units_.data(), units_.size(), out);
  }
}

void AnsiToUtf8::AppendUtf16(std::string_view ansi, std::u16string& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(ansi.data());
  const std::size_t length = ansi.size();
  std::size_t i = 0;
  while (i < length) {
    for (; i < length && bytes[i] < 0x80; ++i) out.push_back(static_cast<char16_t>(bytes[i]));
    if (i == length) break;
    const std::size_t run = i;
    while (i < length && bytes[i] >= 0x80) i += lead_bytes_[bytes[i]] && i + 1 < length ? 2 : 1;
    if (!DecodeRun(ansi.substr(run, i - run))) {
      out.push_back(u'\xFFFD');
      continue;
    }
    out.append(units_);
  }
}

std::size_t AnsiToUtf8::WholeCharacters(std::string_view ansi) const {
  std::size_t i = 0;
  while (i < ansi.size()) {
    if (lead_bytes_[static_cast<unsigned char>(ansi[i])]) {
      if (i + 1 == ansi.size()) return i;
      i += 2;
    } else {
      ++i;
    }
  }
  return ansi.size();
}

}  // namespace quillgate
