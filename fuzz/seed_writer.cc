// Writes the seed corpus of fuzz_convert into the folder given as the only
// argument: small generated forms of the three corpora, a hand-made form
// with every kind of value, and a few damaged and borderline files. Each
// seed starts with the byte that chooses the code page (see fuzz_convert.cc).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/form_generator.h"

namespace quillgate {
namespace {

// Seeds stay small so that libFuzzer's length limit, taken from the largest
// seed, keeps each run fast.
constexpr std::size_t kMaxSeedSize = 4096;

std::string Hex(std::string_view pairs) {
  std::string bytes;
  int high = -1;
  for (char c : pairs) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

// A short string: length byte and bytes.
std::string S(std::string_view text) {
  return std::string(1, static_cast<char>(text.size())) + std::string(text);
}

std::string ResourceHeader(std::string_view name) {
  return Hex("FF 0A 00") + std::string(name) + Hex("00 30 10 00 00 00 00");
}

// One object of every kind of value, a collection with and without index,
// and an inherited child with a position.
std::string EveryValueForm() {
  std::string s = "TPF0" + S("TSample") + S("Sample");
  s += S("Left") + Hex("02 08");
  s += S("Offset") + Hex("02 FF");
  s += S("Width") + Hex("03 E8 03");
  s += S("Count") + Hex("04 A0 86 01 00");
  s += S("Caption") + Hex("06 08 49 74 27 73 0D 0A 6F 6B");
  s += S("Hint") + Hex("12 04 00 00 00 57 00 69 00 64 00 65 00");
  s += S("Ratio") + Hex("05 00 00 00 00 00 00 00 A0 00 40");
  s += S("Scale") + Hex("0F 00 00 C0 3F");
  s += S("Price") + Hex("10 98 3A 00 00 00 00 00 00");
  s += S("Stamp") + Hex("11 00 00 00 00 D0 D5 E1 40");
  s += S("Big") + Hex("13 00 F2 05 2A 01 00 00 00");
  s += S("Visible") + Hex("08");
  s += S("Enabled") + Hex("09");
  s += S("Align") + Hex("07") + S("alClient");
  s += S("Link") + Hex("0D");
  s += S("Options") + Hex("0B") + S("optA") + S("optB") + Hex("00");
  s += S("Items.Strings") + Hex("01 06") + S("one") + Hex("06") + S("two") + Hex("00");
  s += S("Data") + Hex("0A 03 00 00 00 01 02 FF");
  s += S("Columns") + Hex("0E 02 03 01") + S("Width") + Hex("02 0A 00 01") + S("Width") +
       Hex("02 14 00 00");
  s += S("Utf8") + Hex("14 07 00 00 00 41 C3 A9 F0 9F 98 80");
  s += S("Long") + Hex("0C 03 00 00 00 61 27 62");
  s += S("Flag") + Hex("88");
  s += Hex("00");
  s += Hex("F3 02 02") + S("TChild") + S("Child") + S("Text") + Hex("06 00") + Hex("00 00");
  s += Hex("F4") + S("TFrame1") + S("") + Hex("00 00");
  s += Hex("00");
  return ResourceHeader("TSAMPLE") + s;
}

// Lists inside lists, `depth` deep, in one property.
std::string NestedListForm(int depth) {
  std::string s = "TPF0" + S("TForm") + S("Form") + S("Deep");
  s += std::string(static_cast<std::size_t>(depth), '\x01');
  s += Hex("08");
  s += std::string(static_cast<std::size_t>(depth), '\0');
  s += Hex("00 00");
  return ResourceHeader("TFORM") + s;
}

// Objects inside objects, `depth` deep, each with no property.
std::string NestedObjectForm(int depth) {
  std::string s = "TPF0";
  for (int i = 0; i < depth; ++i) s += S("C") + S("") + Hex("00");
  s += std::string(static_cast<std::size_t>(depth), '\0');
  return ResourceHeader("C") + s;
}

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  const FormCorpus corpora[] = {FormCorpus::kTypical, FormCorpus::kStringHeavy,
                                FormCorpus::kFloatHeavy};
  const std::size_t sizes[] = {500, 1500, 3000};
  std::uint64_t seed = 1;
  for (FormCorpus corpus : corpora) {
    for (std::size_t size : sizes) {
      std::string form;
      do {
        form = GenerateBinaryForm(corpus, size, seed++);
      } while (form.size() > kMaxSeedSize);
      seeds.push_back(form);
    }
  }
  std::string every = EveryValueForm();
  seeds.push_back(every);
  seeds.push_back(every + "trailing bytes");
  seeds.push_back(every.substr(0, every.size() / 2));  // ends early
  seeds.push_back(ResourceHeader(std::string(76, 'N')) +
                  every.substr(ResourceHeader("TSAMPLE").size()));
  seeds.push_back(ResourceHeader(std::string(77, 'N')) +
                  every.substr(ResourceHeader("TSAMPLE").size()));
  seeds.push_back(Hex("FF 0A 00"));
  seeds.push_back(Hex("FF 0B 00 00 00 00 00 00 00 00 54 50 46 30"));  // wrong resource type
  seeds.push_back(NestedListForm(1100));                              // beyond the nesting bound
  seeds.push_back(NestedObjectForm(700));
  seeds.push_back(ResourceHeader("T") + "TPF0" + S("TBox") + S("") + S("K") + Hex("15") +
                  Hex("00 00"));  // undefined tag
  seeds.push_back(ResourceHeader("T") + "TPF0" + S("TBox") + S("") + S("N") +
                  Hex("0F 01 00 80 7F") + Hex("00 00"));  // signaling NaN single
  seeds.push_back(ResourceHeader("T") + "TPF0" + S("TBox") + S("") + S("W") +
                  Hex("12 FF FF FF FF") + Hex("00 00"));  // negative count
  return seeds;
}

}  // namespace
}  // namespace quillgate

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::vector<std::string> seeds = quillgate::Seeds();
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/seed_%02zu", i);
    std::ofstream file(std::string(argv[1]) + name, std::ios::binary | std::ios::trunc);
    file.put(static_cast<char>(i % 3));  // code page 1252, 932, 936 in turn
    file << seeds[i];
    if (!file) {
      std::fprintf(stderr, "%s: cannot write %s%s\n", argv[0], argv[1], name);
      return 1;
    }
  }
  return 0;
}
