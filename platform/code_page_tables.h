// The system's conversion from UTF-16 into the ANSI code pages, as constant
// tables: what WideCharToMultiByte with no flags writes for each unit, and
// whether the character is lost (its closest fit or "?" was written, so it
// never comes back). The tables are generated from the system itself
// (tools/make_code_page_tables.cc, `make code-page-tables`) and stand in for
// it where there is no such system; the Windows build's tests check them
// against the system's conversion.
//
// The system converts each unit of these code pages on its own, a surrogate
// too: a character beyond U+FFFF becomes one "?" per unit, and is one lost
// character.
//   1252: "caf\u00E9" -> "caf\xE9", 0 lost;  "\u0100" -> "A", 1 lost
//   1252: U+1F600 (D83D DE00) -> "??", 1 lost;  D83D "a" -> "?a", 1 lost
//   932:  "\u65E5" -> "\x93\xFA", 0 lost
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillgate {

// 256 units: each unit's bytes as one number (a single byte, or lead byte *
// 256 + trail byte: every lead byte is 0x80 or more), and one bit per unit,
// set where the character is lost.
struct WideBlock {
  std::uint16_t bytes[256];
  std::uint8_t lost[32];
};

// A code page: the block of each 256 units, by its place in the shared list
// of blocks.
struct WideTable {
  int code_page;
  std::uint16_t blocks[256];
};

// The table of `code_page`; nullptr for a code page that has none.
const WideTable* WideTableOf(int code_page);

// Converts `count` units with `table` into out[0..], which must hold 2 *
// count bytes, and returns the number of bytes written; adds the lost
// characters to *lost.
std::size_t WideToAnsiByTable(const WideTable& table, const char16_t* units, std::size_t count,
                              char* out, std::size_t& lost);

}  // namespace quillgate
