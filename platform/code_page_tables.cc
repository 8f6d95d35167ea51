#include "platform/code_page_tables.h"

namespace quillgate {
namespace {

#include "platform/code_page_tables.inc"

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

const WideTable* WideTableOf(int code_page) {
  for (const WideTable& table : kWideTables) {
    if (table.code_page == code_page) return &table;
  }
  return nullptr;
}

std::size_t WideToAnsiByTable(const WideTable& table, const char16_t* units, std::size_t count,
                              char* out, std::size_t& lost) {
  // One block and one entry per unit, and no test that goes either way
  // with the text: mixed Latin and Chinese costs what either does alone.
  std::size_t written = 0;
  std::size_t lost_units = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t unit = units[i];
    const WideBlock& block = kWideBlocks[table.blocks[unit >> 8]];
    const unsigned low = unit & 0xFFu;
    const unsigned bytes = block.bytes[low];
    const bool two = bytes > 0xFF;
    out[written] = static_cast<char>(two ? bytes >> 8 : bytes);
    out[written + 1] = static_cast<char>(bytes);
    written += 1 + static_cast<std::size_t>(two);
    lost_units += block.lost[low >> 3] >> (low & 7) & 1u;
  }
  if (lost_units != 0) {
    // Every surrogate is a lost unit of its own, but a pair is one
    // character.
    for (std::size_t i = 0; i + 1 < count; ++i) {
      if (IsHighSurrogate(units[i]) && IsLowSurrogate(units[i + 1])) {
        --lost_units;
        ++i;
      }
    }
  }
  lost += lost_units;
  return written;
}

}  // namespace quillgate
