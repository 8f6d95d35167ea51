// Prints what WideToAnsi writes for every character of the Basic
// Multilingual Plane outside ASCII and the surrogates, in each code page
// that can be chosen: one line "CODEPAGE U+XXXX BYTES LOST" (the bytes in
// hex, "-" for none). Built for Linux and for Windows, the two outputs
// differ exactly where ICU and the system's conversion disagree;
// tools/compare_best_fit.sh compares them.
#include <cstdio>
#include <string>

#include "platform/code_page.h"

int main() {
  using namespace quillgate;
  std::string out;
  for (int code_page : kSupportedCodePages) {
    SetCodePage(code_page);
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const char16_t unit = static_cast<char16_t>(c);
      std::size_t lost = 0;
      const std::string bytes = WideToAnsi(&unit, 1, &lost);
      char line[64];
      std::snprintf(line, sizeof line, "%d U+%04X ", code_page, static_cast<unsigned>(c));
      out += line;
      if (bytes.empty()) out += '-';
      for (unsigned char b : bytes) {
        std::snprintf(line, sizeof line, "%02X", b);
        out += line;
      }
      out += lost > 0 ? " 1\n" : " 0\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
  return 0;
}
