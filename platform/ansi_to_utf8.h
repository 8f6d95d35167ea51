// UTF-8 from the ANSI code page and from UTF-16, for the UTF-8 view of a
// text form.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace quillgate {

// Appends `count` UTF-16 code units as UTF-8. A surrogate pair is one
// four-byte character; an unpaired surrogate becomes U+FFFD.
//   0041 00E9 -> 41 C3 A9;  4E2D -> E4 B8 AD;  D83D DE00 -> F0 9F 98 80
void AppendUtf16AsUtf8(const char16_t* units, std::size_t count, std::string& out);

// Decodes bytes of the process's ANSI code page (the one in force when it is
// made) into UTF-8. A byte the code page does not map becomes U+FFFD.
class AnsiToUtf8 {
 public:
  AnsiToUtf8();
  ~AnsiToUtf8();
  AnsiToUtf8(const AnsiToUtf8&) = delete;
  AnsiToUtf8& operator=(const AnsiToUtf8&) = delete;

  // Appends the UTF-8 of `ansi` to `out`: "caf\xE9" in 1252 -> "café".
  void Append(std::string_view ansi, std::string& out);
  // The same as UTF-16 code units.
  void AppendUtf16(std::string_view ansi, std::u16string& out);

  // The length of the longest start of `ansi` that ends between two
  // characters: all of it, unless its last byte is a lead byte whose second
  // byte has not come yet. A text read in blocks is decoded up to there and
  // the rest carried over to the next block.
  std::size_t WholeCharacters(std::string_view ansi) const;

 private:
  // Decodes a run of non-ASCII characters into units_; false when the code
  // page's converter refuses it. The system's own services do this, one
  // file per system.
  bool DecodeRun(std::string_view run);

  struct Converter;
  std::unique_ptr<Converter> converter_;
  LeadBytes lead_bytes_;
  std::u16string units_;  // scratch
};

}  // namespace quillgate
