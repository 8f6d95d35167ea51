// Writes platform/code_page_tables.inc: what the system's own conversion
// (WideCharToMultiByte with no flags, through the Windows build's
// WideToAnsi) writes for every UTF-16 unit in each code page that can be
// chosen, and whether it counts as lost. Built for Windows only and run
// under Wine (or on Windows):
//
//   make code-page-tables
//   (wine build-windows/tools/make_code_page_tables.exe platform/code_page_tables.inc)
//
// The tables hold one entry per unit, so they describe the conversion only
// where the system converts each unit on its own. Before writing, the
// program checks that this holds for what it can see: every surrogate is a
// lost "?" of its own, a surrogate pair is the two units' bytes side by
// side and one lost character, and long runs of units are the sum of
// their units. It refuses to write tables that would not reproduce the
// system.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace {

using namespace quillgate;

constexpr int kBlockUnits = 256;

// A block of 256 units: each unit's bytes as one number (a single byte, or
// lead byte * 256 + trail byte), and the lost flags as 32 bytes of bits.
struct Block {
  std::vector<std::uint16_t> bytes = std::vector<std::uint16_t>(kBlockUnits);
  std::vector<std::uint8_t> lost = std::vector<std::uint8_t>(kBlockUnits / 8);
  std::string Key() const {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size() * 2) +
           std::string(reinterpret_cast<const char*>(lost.data()), lost.size());
  }
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "make_code_page_tables: %s\n", why.c_str());
  std::exit(1);
}

struct Converted {
  std::string bytes;
  std::size_t lost = 0;
};

Converted Convert(const std::u16string& units) {
  Converted result;
  result.bytes =
      WideToAnsi(units.data(), static_cast<std::ptrdiff_t>(units.size()), &result.lost);
  return result;
}

// The name of the system that converted: Wine's version, or "Windows".
std::string SystemName() {
  using WineVersion = const char*(__cdecl*)();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto wine_version =
      ntdll ? reinterpret_cast<WineVersion>(
                  reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
            : nullptr;
  if (wine_version) return std::string("Wine ") + wine_version();
  return "Windows";
}

void Append(std::string& out, const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_code_page_tables OUTPUT.inc\n");
    return 2;
  }
  std::vector<Block> blocks;
  std::map<std::string, std::size_t> block_of_key;
  std::vector<std::vector<std::size_t>> index_of_page;
  std::mt19937 random(22);

  for (int code_page : kSupportedCodePages) {
    SetCodePage(code_page);
    std::vector<Converted> unit_result(0x10000);
    std::vector<std::size_t> index;
    for (int block = 0; block < 0x10000 / kBlockUnits; ++block) {
      Block data;
      for (int k = 0; k < kBlockUnits; ++k) {
        const char16_t unit = static_cast<char16_t>(block * kBlockUnits + k);
        Converted& converted = unit_result[unit];
        converted = Convert(std::u16string(1, unit));
        const std::string& b = converted.bytes;
        const auto byte = [&b](std::size_t i) { return static_cast<unsigned char>(b[i]); };
        if (b.size() == 1) {
          data.bytes[k] = byte(0);
        } else if (b.size() == 2 && byte(0) >= 0x80) {
          data.bytes[k] = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
        } else {
          Fail("code page " + std::to_string(code_page) + " writes " + std::to_string(b.size()) +
               " bytes for U+" + std::to_string(unit));
        }
        if (converted.lost > 1) Fail("more than one lost character for one unit");
        if (converted.lost) data.lost[k / 8] |= static_cast<std::uint8_t>(1 << (k % 8));
        if (unit >= 0xD800 && unit <= 0xDFFF && (b != "?" || converted.lost != 1)) {
          Fail("a surrogate that is not a lost \"?\" in " + std::to_string(code_page));
        }
      }
      auto [at, added] = block_of_key.emplace(data.Key(), blocks.size());
      if (added) blocks.push_back(data);
      index.push_back(at->second);
    }
    index_of_page.push_back(index);

    // A pair is one character, written as its two units are.
    for (char16_t high = 0xD800; high <= 0xDBFF; high = static_cast<char16_t>(high + 7)) {
      for (char16_t low = 0xDC00; low <= 0xDFFF; low = static_cast<char16_t>(low + 61)) {
        const Converted pair = Convert({high, low});
        if (pair.bytes != "??" || pair.lost != 1) {
          Fail("a surrogate pair that is not \"??\" and one lost character in " +
               std::to_string(code_page));
        }
      }
    }
    // Runs of random units, surrogates often among them, are the sum of
    // their units.
    for (int run = 0; run < 2000; ++run) {
      std::u16string units(1 + random() % 24, u'\0');
      for (char16_t& unit : units) {
        const unsigned pick = random() % 8;
        unit = static_cast<char16_t>(pick == 0   ? 0xD800 + random() % 0x800
                                     : pick == 1 ? 0x20 + random() % 0x60
                                                 : random() % 0x10000);
      }
      std::string bytes;
      std::size_t lost = 0;
      for (std::size_t i = 0; i < units.size(); ++i) {
        bytes += unit_result[units[i]].bytes;
        lost += unit_result[units[i]].lost;
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
            units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
          bytes += unit_result[units[++i]].bytes;  // and the pair counts once
        }
      }
      const Converted whole = Convert(units);
      if (whole.bytes != bytes || whole.lost != lost) {
        Fail("a run that is not the sum of its units in " + std::to_string(code_page));
      }
    }
  }

  std::string out;
  out += "// Generated by tools/make_code_page_tables.cc from the system's own\n";
  out += "// conversion (WideCharToMultiByte with no flags) on " + SystemName() + "; do not edit.\n";
  out += "// Regenerate with `make code-page-tables`.\n";
  out += "//\n";
  out += "// kWideBlocks: blocks of 256 UTF-16 units, shared between the code pages\n";
  out += "// where they are the same: each unit's bytes (a single byte, or lead byte\n";
  out += "// * 256 + trail byte), then a bit per unit, set where the character is\n";
  out += "// lost. kWideTables: per code page, the block of each 256 units.\n\n";
  out += "constexpr WideBlock kWideBlocks[] = {\n";
  for (const Block& block : blocks) {
    out += "    {{";
    for (int k = 0; k < kBlockUnits; ++k) {
      if (k % 16 == 0) out += "\n      ";
      Append(out, "%u,", block.bytes[static_cast<std::size_t>(k)]);
    }
    out += "},\n     {";
    for (int k = 0; k < kBlockUnits / 8; ++k) Append(out, "%u,", block.lost[static_cast<std::size_t>(k)]);
    out += "}},\n";
  }
  out += "};\n\n";
  out += "constexpr WideTable kWideTables[] = {\n";
  for (std::size_t page = 0; page < index_of_page.size(); ++page) {
    out += "    {" + std::to_string(kSupportedCodePages[page]) + ", {";
    for (std::size_t k = 0; k < index_of_page[page].size(); ++k) {
      if (k % 24 == 0) out += "\n      ";
      Append(out, "%u,", static_cast<unsigned>(index_of_page[page][k]));
    }
    out += "}},\n";
  }
  out += "};\n";

  // Binary, so that the file has the repository's line ends.
  FILE* file = std::fopen(argv[1], "wb");
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
    Fail(std::string("cannot write ") + argv[1]);
  }
  std::printf("%zu blocks for %zu code pages\n", blocks.size(), index_of_page.size());
  return 0;
}
