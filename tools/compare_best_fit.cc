// Prints what WideToAnsi writes, in each code page that can be chosen, for
// every unit outside ASCII (the surrogates included) and for runs where
// the units around a surrogate matter: surrogate pairs, a lone high
// surrogate before a letter, two high ones, a low one first. One line
// "CODEPAGE UNITS BYTES LOST" (units as U+XXXX joined by ",", the bytes in
// hex, "-" for none). Built for Linux and for Windows, the two outputs must
// be the same; tools/compare_best_fit.sh compares them.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace {

// The runs of more than one unit: pairs over the whole range of both
// halves, and lone surrogates beside letters and each other.
std::vector<std::u16string> Runs() {
  std::vector<std::u16string> runs;
  for (char32_t high = 0xD800; high <= 0xDBFF; high += 0x1F) {
    for (char32_t low = 0xDC00; low <= 0xDFFF; low += 0x7F) {
      runs.push_back({static_cast<char16_t>(high), static_cast<char16_t>(low)});
    }
  }
  const char16_t edges[] = {0xD800, 0xD83D, 0xDBFF, 0xDC00, 0xDE00, 0xDFFF};
  for (char16_t a : edges) {
    runs.push_back({a, u'a'});
    runs.push_back({u'a', a, u'b'});
    for (char16_t b : edges) runs.push_back({a, b, u'\u00E9'});
  }
  runs.push_back({0xD83D, 0xD83D, 0xDE00});  // a lone high, then a pair
  runs.push_back({0xD83D, 0xDE00, 0xDE00});  // a pair, then a lone low
  return runs;
}

}  // namespace

int main() {
  using namespace quillgate;
  std::vector<std::u16string> runs;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) runs.push_back({static_cast<char16_t>(c)});
  for (const std::u16string& run : Runs()) runs.push_back(run);
  std::string out;
  for (int code_page : kSupportedCodePages) {
    SetCodePage(code_page);
    for (const std::u16string& run : runs) {
      std::size_t lost = 0;
      const std::string bytes = WideToAnsi(run.data(), static_cast<std::ptrdiff_t>(run.size()), &lost);
      char text[32];
      std::snprintf(text, sizeof text, "%d ", code_page);
      out += text;
      for (std::size_t i = 0; i < run.size(); ++i) {
        std::snprintf(text, sizeof text, "%sU+%04X", i ? "," : "", static_cast<unsigned>(run[i]));
        out += text;
      }
      out += ' ';
      if (bytes.empty()) out += '-';
      for (unsigned char b : bytes) {
        std::snprintf(text, sizeof text, "%02X", b);
        out += text;
      }
      std::snprintf(text, sizeof text, " %zu\n", lost);
      out += text;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
  return 0;
}
