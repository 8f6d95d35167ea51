// Writes the seed corpora of the fuzz targets into the three folders given:
//  - fuzz_convert's: small generated forms of the three corpora, a hand-made
//    form with every kind of value, and a few damaged and borderline files;
//  - fuzz_names': paths with and without extensions, in UTF-8 and in
//    double-byte code pages;
//  - fuzz_text's: text forms with every kind of value, in the code page and
//    in UTF-8, with CR LF and LF, and a few damaged ones;
//  - fuzz_program's: 32- and 64-bit programs, a library and a resource file
//    holding small forms, and a compressed program.
// Each seed of the first three starts with the byte that chooses the code
// page (see the targets).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/form_builder.h"
#include "testing/form_generator.h"
#include "testing/program_builder.h"
#include "testing/worked_example.h"

namespace quillgate {
namespace {

// Seeds stay small so that libFuzzer's length limit, taken from the largest
// seed, keeps each run fast.
constexpr std::size_t kMaxSeedSize = 4096;

using testing::FormStream;
using testing::Hex;
using testing::Property;
using testing::ResourceHeader;
using testing::ShortString;
using testing::WorkedExampleStream;

// The worked example with what it lacks: UTF-8 and long strings, a value tag
// with its high bit set, and an inline frame.
std::string EveryValueForm() {
  std::string more_properties = Property("Utf8", Hex("14 07 00 00 00 41 C3 A9 F0 9F 98 80")) +
                                Property("Long", Hex("0C 03 00 00 00 61 27 62")) +
                                Property("Flag", Hex("88"));
  std::string frame = Hex("F4") + ShortString("TFrame1") + ShortString("") + Hex("00 00");
  return ResourceHeader("TSAMPLE") + WorkedExampleStream(more_properties, frame);
}

// Lists inside lists, `depth` deep, in one property.
std::string NestedListForm(int depth) {
  std::string value = std::string(static_cast<std::size_t>(depth), '\x01') + Hex("08") +
                      std::string(static_cast<std::size_t>(depth), '\0');
  return ResourceHeader("TFORM") + FormStream("TForm", "Form", Property("Deep", value));
}

// Objects inside objects, `depth` deep, each with no property.
std::string NestedObjectForm(int depth) {
  std::string s = "TPF0";
  for (int i = 0; i < depth; ++i) s += ShortString("C") + ShortString("") + Hex("00");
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
  auto box = [](std::string_view property) {
    return ResourceHeader("T") + FormStream("TBox", "", property);
  };
  seeds.push_back(box(Property("K", Hex("15"))));              // undefined tag
  seeds.push_back(box(Property("N", Hex("0F 01 00 80 7F"))));  // signaling NaN single
  seeds.push_back(box(Property("W", Hex("12 FF FF FF FF"))));  // negative count
  return seeds;
}

// fuzz_names' first bytes: indexes into its list of code pages.
constexpr char k874 = 0, k932 = 1, k936 = 2, k949 = 3, k950 = 4, k1252 = 7;

std::vector<std::string> NameSeeds() {
  using namespace std::string_literals;
  const std::pair<char, std::string> seeds[] = {
      {k1252, "/p/Form1.dfm"},
      {k1252, "/My.Forms/Main"},
      {k1252, "/p/Main."},
      {k1252, "/p/.dfm"},
      {k1252, "/p/"},
      {k1252, "Main"},
      {k874, "/p/x.bindfm"},
      {k1252, "/p/a.\0b"s},
      {k932, "/p/\x83\x65\x83\x58\x83\x67.dfm"},  // a name in 932
      {k932, "/p/a.x\x81."},                       // "." as a trail byte
      {k932, "/p/a.b\x81/c"},                      // "/" after a lead byte
      {k936, "/p/src.\xE3\x81\x82/Form1"},
      {k949, "/p/\x81\x81.dfm"},
      {k950, "/p/a\x81.dfm"},
      {k932, "/p/\xE8\xA8\xAD\xE5\xAE\x9A.dfm"},  // UTF-8
      {k936, "/\xE9t\xE9/\xC3\xA9.dfm"},           // a folder in 1252, a name in UTF-8
  };
  std::vector<std::string> result;
  for (const auto& [code_page, path] : seeds) result.push_back(code_page + path);
  return result;
}

// Text forms, each given to every mode of fuzz_text in turn.
std::vector<std::string> TextSeeds() {
  const std::string every =
      "object Form1: TForm1\r\n"
      "  Left = 8\r\n  Top = -$10\r\n  Big = 5000000000\r\n"
      "  Ratio = 2.5\r\n  Scale = 1.5s\r\n  Price = 15000c\r\n  Stamp = 36526.5d\r\n"
      "  Tiny = 3.36210314311209E-4932\r\n  Huge = INF\r\n"
      "  Caption = 'It''s'#13#10'ok'#$263A#20013 +\r\n    ' more'\r\n"
      "  Hint = \r\n    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' +\r\n    'b'\r\n"
      "  Visible = False\r\n  Align = alClient\r\n  Link = DataModule1.Query1\r\n  Empty = nil\r\n"
      "  Options = [optA, optB]\r\n"
      "  Items.Strings = (\r\n    'one'\r\n    #55357#56832\r\n    Null)\r\n"
      "  Data = {\r\n    0102FF}\r\n"
      "  Columns = <\r\n    item [3]\r\n      Width = 10\r\n    end\r\n    item\r\n    end>\r\n"
      "  inherited Child: TChild [2]\r\n    Text = ''\r\n  end\r\n"
      "  inline TFrame1\r\n  end\r\n"
      "end\r\n";
  std::string lf;
  for (char c : every) {
    if (c != '\r') lf += c;
  }
  return {
      every,
      lf,
      "\xEF\xBB\xBF" + lf + "",
      "\xEF\xBB\xBFobject F: T\n  Caption = '\xE4\xB8\xAD\xE6\x96\x87'\nend\n",
      "object F: T\r\n  Caption = '\x82\xA0\x82\xA2'\r\nend\r\n",
      "object F: T\r\n  Caption = 'unterminated\r\nend\r\n",
      "object F: T\r\n  A = (((((((((\r\nend\r\n",
      "object F: T\r\n  Data = {ABC}\r\nend\r\n",
      "object F: T\r\n  A = #99999999\r\nend\r\n",
      "\xEF\xBB\xBFobject F: T\r\n  A = '\xC3'\r\nend\r\n",
  };
}

// Programs and resource files holding a few small forms and a resource
// that is no form.
std::vector<std::string> ProgramSeeds() {
  using testing::Bitness;
  using testing::TestResource;
  std::string small = GenerateBinaryForm(FormCorpus::kTypical, 600, 3);
  small.erase(0, small.find("TPF0"));
  const std::vector<TestResource> resources = {
      {"TFORM1", FormStream("TForm1", "Form1", Property("Left", Hex("03 64 00")))},
      {"TMAINFORM", small, 1049},
      {"#7", WorkedExampleStream()},
      {"DVCLAL", Hex("A2 8C DF 98")},
      {"MAINICON", "icon", 1033, 14}};
  return {testing::BuildProgram(resources, {Bitness::k32}),
          testing::BuildProgram(resources, {Bitness::k64}),
          testing::BuildProgram(resources, {Bitness::k32, true}),
          testing::BuildResourceFile(resources),
          testing::BuildProgram(resources, {Bitness::k32, false, true, true}),
          testing::BuildProgram({})};
}

bool WriteSeeds(const char* program, const std::string& folder,
                const std::vector<std::string>& seeds) {
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/seed_%02zu", i);
    std::ofstream file(folder + name, std::ios::binary | std::ios::trunc);
    file << seeds[i];
    if (!file) {
      std::fprintf(stderr, "%s: cannot write %s%s\n", program, folder.c_str(), name);
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace quillgate

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: %s FORM_SEED_FOLDER NAME_SEED_FOLDER TEXT_SEED_FOLDER PROGRAM_SEED_FOLDER\n",
                 argv[0]);
    return 2;
  }
  std::vector<std::string> forms = quillgate::Seeds();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // Code page 1252, 932, 936, 949 in turn.
    forms[i].insert(forms[i].begin(), static_cast<char>(i % 4));
  }
  std::vector<std::string> texts;
  const std::vector<std::string> text_seeds = quillgate::TextSeeds();
  for (std::size_t i = 0; i < text_seeds.size(); ++i) {
    for (char mode : {0, 4, 8, 12}) {
      texts.push_back(static_cast<char>(mode | static_cast<char>(i % 4)) + text_seeds[i]);
    }
  }
  bool written = quillgate::WriteSeeds(argv[0], argv[1], forms) &&
                 quillgate::WriteSeeds(argv[0], argv[2], quillgate::NameSeeds()) &&
                 quillgate::WriteSeeds(argv[0], argv[3], texts) &&
                 quillgate::WriteSeeds(argv[0], argv[4], quillgate::ProgramSeeds());
  return written ? 0 : 1;
}
