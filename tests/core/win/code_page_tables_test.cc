// The code page tables that the Linux build converts with, against the
// system's own conversion that they were made from: every unit, and runs
// of units where surrogates meet letters and each other, in every code
// page, bytes and lost characters both.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/code_page.h"
#include "platform/code_page_tables.h"

namespace quillgate {
namespace {

// The defaulted comparison covers the loss count as well as the bytes, so two conversions that
// give the same bytes but count different losses still differ.
struct Written {
  std::string bytes;
  std::size_t lost = 0;
  bool operator==(const Written&) const = default;
};

Written BySystem(const std::u16string& units) {
  Written written;
  // No code page is passed here: the one that SetUp made current applies, while ByTable is told
  // its page through the table.
  written.bytes = WideToAnsi(units.data(), static_cast<std::ptrdiff_t>(units.size()), &written.lost);
  return written;
}

Written ByTable(const WideTable& table, const std::u16string& units) {
  Written written;
  // The table conversion writes into room for two bytes per unit and returns how many it used; the
  // second resize cuts the rest. Three units get 6 bytes of room.
  written.bytes.resize(units.size() * 2);
  written.bytes.resize(
      WideToAnsiByTable(table, units.data(), units.size(), written.bytes.data(), written.lost));
  return written;
}

std::string Shown(const std::u16string& units) {
  std::string text;
  for (char16_t unit : units) text += " U+" + std::to_string(static_cast<unsigned>(unit));
  return text;
}

class CodePageTablesTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { SetCodePage(GetParam()); }
  // The code page outlives a test, so 1252 is set again for whatever runs next.
  void TearDown() override { SetCodePage(1252); }
};

TEST_P(CodePageTablesTest, EveryUnitAsTheSystemWritesIt) {
  const WideTable* table = WideTableOf(GetParam());
  ASSERT_NE(nullptr, table);
  int differences = 0;
  // The counter is wider than a unit: a char16_t would wrap from 0xFFFF to 0 and the loop would
  // not end.
  for (char32_t c = 0; c <= 0xFFFF && differences < 10; ++c) {
    const std::u16string unit(1, static_cast<char16_t>(c));
    const Written system = BySystem(unit);
    const Written tables = ByTable(*table, unit);
    if (system == tables) continue;
    ++differences;
    ADD_FAILURE() << GetParam() << ":" << Shown(unit);
  }
}

TEST_P(CodePageTablesTest, RunsWithSurrogatesAsTheSystemWritesThem) {
  const WideTable* table = WideTableOf(GetParam());
  ASSERT_NE(nullptr, table);
  const std::u16string measured[] = {
      {0xD83D, 0xDE00},        {0xD800, 0xDC00},         {0xDBFF, 0xDFFF},
      {0xD83D, u'a'},          {u'a', 0xDE00, u'b'},     {0xD83D, 0xD83D, 0x00E9},
      {0xD83D, 0xD83D, 0xDE00}, {0xD83D, 0xDE00, 0xDE00}, {0xDE00, 0xD83D},
      {0xDE00},                {0xD83D},                 {0x4E2D, 0xD83D, 0xDE00, 0x0100},
  };
  for (const std::u16string& units : measured) {
    EXPECT_EQ(BySystem(units), ByTable(*table, units)) << GetParam() << ":" << Shown(units);
  }
  // Seeded with the code page, so a failing run comes back in the next execution.
  std::mt19937 random(static_cast<unsigned>(GetParam()));
  int differences = 0;
  for (int run = 0; run < 3000 && differences < 10; ++run) {
    std::u16string units(1 + random() % 40, u'\0');
    for (char16_t& unit : units) {
      const unsigned pick = random() % 6;
      // One unit in six is a surrogate (0xD800 to 0xDFFF), one in six lies in 0x20 to 0x7F, and
      // the rest are drawn from the whole range, surrogates included.
      unit = static_cast<char16_t>(pick == 0   ? 0xD800 + random() % 0x800
                                   : pick == 1 ? 0x20 + random() % 0x60
                                               : random() % 0x10000);
    }
    if (BySystem(units) == ByTable(*table, units)) continue;
    ++differences;
    ADD_FAILURE() << GetParam() << ":" << Shown(units);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCodePage, CodePageTablesTest, testing::ValuesIn(kSupportedCodePages));

}  // namespace
}  // namespace quillgate
