#include "platform/code_page_tables.h"

#include <array>
#include <cstring>
#include <memory>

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

namespace {

// Each thread's unfolded copy of the table in use: one four-byte entry per
// unit, filled a block of 256 units at a time as the text first needs it.
// A unit then costs one load and one two-byte store, as a block index and a
// bit set did not: string-heavy forms spent a third more time there.
class FlatTable {
 public:
  struct Entry {
    char bytes[2];
    std::uint8_t length;
    std::uint8_t lost;
  };

  void Use(const WideTable& table) {
    if (!entries_) entries_ = std::make_unique<Entry[]>(0x10000);
    if (table_ != &table) {
      filled_.fill(false);
      table_ = &table;
    }
  }

  void Fill(unsigned block) {
    const WideBlock& source = kWideBlocks[table_->blocks[block]];
    for (unsigned low = 0; low < 256; ++low) {
      const unsigned bytes = source.bytes[low];
      const bool two = bytes > 0xFF;
      entries_[block << 8 | low] =
          Entry{{static_cast<char>(two ? bytes >> 8 : bytes), static_cast<char>(bytes)},
                static_cast<std::uint8_t>(two ? 2 : 1),
                static_cast<std::uint8_t>(source.lost[low >> 3] >> (low & 7) & 1u)};
    }
    filled_[block] = true;
  }

  const Entry* Entries() const { return entries_.get(); }
  const bool* Filled() const { return filled_.data(); }

 private:
  const WideTable* table_ = nullptr;
  std::unique_ptr<Entry[]> entries_;
  std::array<bool, 256> filled_{};
};

// Converts until the first unit whose block is not unfolded yet; on its
// own, so that the counts stay in registers.
std::size_t ConvertUnfolded(const char16_t* units, std::size_t count, const FlatTable::Entry* entries,
                            const bool* filled, char* out, std::size_t& written,
                            std::size_t& lost_units) {
  std::size_t w = written;
  std::size_t l = lost_units;
  std::size_t i = 0;
  for (; i < count; ++i) {
    const char16_t unit = units[i];
    if (!filled[unit >> 8]) break;
    const FlatTable::Entry entry = entries[unit];
    std::memcpy(out + w, entry.bytes, 2);
    w += entry.length;
    l += entry.lost;
  }
  written = w;
  lost_units = l;
  return i;
}

}  // namespace

std::size_t WideToAnsiByTable(const WideTable& table, const char16_t* units, std::size_t count,
                              char* out, std::size_t& lost) {
  thread_local FlatTable flat;
  flat.Use(table);
  std::size_t written = 0;
  std::size_t lost_units = 0;
  for (std::size_t i = 0; i < count;) {
    i += ConvertUnfolded(units + i, count - i, flat.Entries(), flat.Filled(), out, written, lost_units);
    if (i < count) flat.Fill(units[i] >> 8);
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
