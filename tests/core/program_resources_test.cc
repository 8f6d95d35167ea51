// The reader of programs' and resource files' forms, over files made byte
// by byte (testing/program_builder.h): what it finds in each container,
// and the exact error for each kind of damage a hostile file can hold.
#include "conversion/program_resources.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "testing/form_builder.h"
#include "testing/program_builder.h"
#include "testing/worked_example.h"

namespace quillgate {
namespace {

using testing::Bitness;
using testing::BuildProgram;
using testing::BuildResourceFile;
using testing::FormStream;
using testing::Hex;
using testing::ProgramLayout;
using testing::ProgramOptions;
using testing::Property;
using testing::Put16;
using testing::Put32;
using testing::ShortString;
using testing::TestResource;

// The Left property holds the 16-bit value 100, stored low byte first, and it is the last thing
// before the lists' end marks. The damage test further down counts on that order when it cuts
// bytes off the end.
const std::string kForm1 = FormStream("TForm1", "Form1", Property("Left", Hex("03 64 00")));
const std::string kMain = FormStream("TMainForm", "MainForm", "");

// Gives the reference text for a form stream. It sets the code page itself, so the result does not
// depend on what an earlier test left set, but the setting stays in force after it returns.
std::string Text1252(const std::string& stream) {
  SetCodePage(1252);
  MemoryViewStream input(stream);
  MemoryStream output;
  ConvertFormStream(input, output);
  return output.Bytes();
}

// The stream views the bytes only during this call. Several tests pass a temporary string and
// inspect the result afterwards, so the result has to own its names; the forms' data is not in it
// and is fetched later with ReadFormData.
ProgramForms Read(const std::string& bytes) {
  MemoryViewStream stream(bytes);
  return ReadProgramForms(stream, bytes.size());
}

// Gives the bare message, without the place that MessageWithPlace adds. Only EReadError is turned
// into text, so another kind of exception still fails the test.
std::string ReadError(const std::string& bytes) {
  try {
    Read(bytes);
  } catch (const EReadError& error) {
    return error.Message();
  }
  // Differs from each message the tests expect, so input that is wrongly accepted shows up as an
  // ordinary mismatch.
  return "(no error)";
}

// Forms among other resources: one in a second language, one numbered, and
// what is not a form: RCDATA that is no form stream, an empty RCDATA, and
// a form stream under another type.
const std::vector<TestResource> kMixed = {
    {"TFORM1", kForm1},
    {"DVCLAL", Hex("A2 8C DF 98 7B 3C 3A 79 26 71 3F 09 0F 2A 25 17")},
    {"TMAINFORM", kMain, 1049},
    {"#7", testing::WorkedExampleStream()},
    {"EMPTY", ""},
    {"TICONFORM", kForm1, 1033, 3},
};

// One way to wrap the same resources, with the container kind the reader must report for it.
// Callers that need no offsets pass a null layout, so a builder added here must accept one.
struct Container {
  const char* name;
  std::function<std::string(const std::vector<TestResource>&, ProgramLayout*)> build;
  ResourceContainer container;
};

// Tests that loop over this table check that programs and resource files follow the same rules.
// The library differs from the 32-bit program only in how it is built: both must be reported as
// kPe32.
const Container kContainers[] = {
    {"32-bit program",
     [](const auto& r, ProgramLayout* l) { return BuildProgram(r, {Bitness::k32}, l); },
     ResourceContainer::kPe32},
    {"64-bit program",
     [](const auto& r, ProgramLayout* l) { return BuildProgram(r, {Bitness::k64}, l); },
     ResourceContainer::kPe64},
    {"32-bit library", [](const auto& r, ProgramLayout* l) { return BuildProgram(r, {Bitness::k32, true}, l); },
     ResourceContainer::kPe32},
    {"resource file", [](const auto& r, ProgramLayout* l) { return BuildResourceFile(r, l); },
     ResourceContainer::kResourceFile},
};

TEST(ProgramResources, FindsTheFormsOfEachContainerAndNothingElse) {
  for (const Container& c : kContainers) {
    SCOPED_TRACE(c.name);
    ProgramLayout layout;
    const std::string bytes = c.build(kMixed, &layout);
    const ProgramForms program = Read(bytes);
    EXPECT_EQ(c.container, program.container);
    // Stops the test here on a wrong count, since the loop below indexes three forms without
    // checking.
    ASSERT_EQ(3u, program.forms.size());
    // The resource field indexes both kMixed and layout.data, so reordering kMixed means
    // renumbering here. The gaps are the point: 1, 4 and 5 are the entries that must be skipped. A
    // language of 1033 is what the builder gives a resource that names none.
    const struct {
      std::size_t resource;
      const char* name;
      std::uint16_t language;
      const char* object;
      const char* class_name;
    } expected[] = {{0, "TFORM1", 1033, "Form1", "TForm1"},
                    {2, "TMAINFORM", 1049, "MainForm", "TMainForm"},
                    {3, "#7", 1033, "Sample", "TSample"}};
    for (std::size_t i = 0; i < 3; ++i) {
      const ProgramForm& form = program.forms[i];
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(expected[i].name, form.name);
      EXPECT_EQ(expected[i].language, form.language);
      // The offset must be that of the data within the whole file, not within its section, because
      // ReadFormData uses it on a stream over the whole file.
      EXPECT_EQ(layout.data[expected[i].resource], form.offset);
      EXPECT_EQ(expected[i].object, form.object_name);
      EXPECT_EQ(expected[i].class_name, form.class_name);
      MemoryViewStream file(bytes);
      EXPECT_EQ(kMixed[expected[i].resource].data, ReadFormData(file, form));
    }
  }
}

// The prefix stands between the signature and the class name. A reader that took the byte after
// TPF0 for the length of the class name would see 0xF3 and try to read 243 characters, so this
// form shows that the prefix is stepped over first.
TEST(ProgramResources, ReadsRootNamesBehindAPrefixAndNamesInAnyScript) {
  // An inherited root with a child position, and a resource named in
  // Cyrillic, which the name's UTF-16 gives as UTF-8.
  const std::string inherited = "TPF0" + Hex("F3 02 05") + ShortString("TFormX") + ShortString("FormX") + Hex("00 00");
  for (const Container& c : kContainers) {
    SCOPED_TRACE(c.name);
    // The name is ten bytes of UTF-8 for five letters. The builder stores it as UTF-16, and the
    // reader must give the same ten bytes back.
    const ProgramForms program = Read(c.build({{"\xD0\xA4\xD0\x9E\xD0\xA0\xD0\x9C\xD0\x90", inherited}}, nullptr));
    ASSERT_EQ(1u, program.forms.size());
    EXPECT_EQ("\xD0\xA4\xD0\x9E\xD0\xA0\xD0\x9C\xD0\x90", program.forms[0].name);
    EXPECT_EQ("FormX", program.forms[0].object_name);
    EXPECT_EQ("TFormX", program.forms[0].class_name);
  }
}

// Converts forms through both overloads of ConvertProgramForm, one given the form's bytes and one
// given the program's stream, and compares them with ConvertFormStream on the bare stream. The
// damaged form shows that errors are placed in the program, not in the form.
TEST(ProgramResources, ConvertsAFormAsItsStreamAndPlacesDamageInTheFile) {
  SetCodePage(1252);
  // Cuts the two closing zero bytes and the high byte of Left's value. Of the value 03 64 00 only
  // 03 64 is left, so the header and the property name still read well and the failure falls
  // inside the number.
  const std::string damaged = kForm1.substr(0, kForm1.size() - 3);
  ProgramLayout layout;
  const std::string bytes = BuildProgram({{"TFORM1", kForm1}, {"TFORM2", damaged}}, {}, &layout);
  const ProgramForms program = Read(bytes);
  ASSERT_EQ(2u, program.forms.size());
  // One stream serves all the reads below, in no particular order, so reading a form must not
  // depend on where the previous read stopped.
  MemoryViewStream file(bytes);
  for (const TextEncoding encoding : {TextEncoding::kAnsi, TextEncoding::kUtf8Form}) {
    MemoryStream text;
    ConvertProgramForm(program.forms[0], ReadFormData(file, program.forms[0]), text, encoding);
    MemoryViewStream input(kForm1);
    MemoryStream expected;
    ConvertFormStream(input, expected, nullptr, encoding);
    EXPECT_EQ(expected.Bytes(), text.Bytes());
  }
  // From the form's bytes, and from the program as the conversion goes.
  const std::function<void(ByteStream&)> conversions[] = {
      [&](ByteStream& text) {
        ConvertProgramForm(program.forms[1], ReadFormData(file, program.forms[1]), text, TextEncoding::kAnsi);
      },
      [&](ByteStream& text) { ConvertProgramForm(program.forms[1], file, text, TextEncoding::kAnsi); }};
  // Both ways must report the same place and leave the same partial text, so a caller can change
  // from one to the other without changing what a user sees.
  for (const auto& convert : conversions) {
    MemoryStream text;
    try {
      convert(text);
      // Records the failure without leaving the loop, so the partial text is still compared and
      // the other overload still runs.
      ADD_FAILURE() << "the damaged form converted";
    } catch (const EReadError& error) {
      // The stream ends inside Left's value: the byte counts from the
      // program's start.
      EXPECT_EQ("Stream read error (at byte " + std::to_string(layout.data[1] + damaged.size()) +
                    ", in Form1, property Left)",
                error.MessageWithPlace());
    }
    // The text up to the damage.
    EXPECT_EQ("object Form1: TForm1\r\n  Left = ", text.Bytes());
  }
  // The stream was last used on the damaged form. Converting the sound one from it now shows that
  // the failed conversion did not leave it unusable.
  MemoryStream streamed;
  ConvertProgramForm(program.forms[0], file, streamed, TextEncoding::kAnsi);
  EXPECT_EQ(Text1252(kForm1), streamed.Bytes());
}

// FormResourceName adds the language only where the name alone is not enough: TFORM1 occurs twice
// and becomes TFORM1:1033, while TMAINFORM stays bare even though it has a language too.
// FindProgramForm reads these names back.
TEST(ProgramResources, NamesAndFindsForms) {
  const ProgramForms program = Read(BuildResourceFile(
      {{"TFORM1", kForm1}, {"TFORM1", kForm1, 1049}, {"TMAINFORM", kMain}, {"#7", kMain}}));
  ASSERT_EQ(4u, program.forms.size());
  EXPECT_EQ("TFORM1:1033", FormResourceName(program, program.forms[0]));
  EXPECT_EQ("TFORM1:1049", FormResourceName(program, program.forms[1]));
  EXPECT_EQ("TMAINFORM", FormResourceName(program, program.forms[2]));
  EXPECT_EQ("#7", FormResourceName(program, program.forms[3]));
  // Letter case does not matter, and a language after the colon must match exactly. An empty name,
  // or a colon with nothing after it, finds nothing and does not throw.
  const struct {
    const char* resource;
    int form;  // -1: none
  } cases[] = {{"TMAINFORM", 2}, {"tmainform", 2}, {"#7", 3},       {"TFORM1:1049", 1},
               {"tform1:1033", 0}, {"TFORM1:1050", -1}, {"TFORM2", -1}, {"TMAINFORM:", -1},
               {"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    const ProgramForm* found = FindProgramForm(program, c.resource);
    // Compares addresses, not contents: the result points into program.forms, so it is valid only
    // as long as that program lives and its list is unchanged.
    EXPECT_EQ(c.form < 0 ? nullptr : &program.forms[c.form], found);
  }
  // An ambiguous name is an error and not a null result, so a caller can tell it from a missing
  // form. The message repeats the name as it was typed, not as it is stored.
  EXPECT_THROW_MSG(FindProgramForm(program, "TForm1"), EReadError,
                   "TForm1 is there in several languages (1033, 1049): name one as TForm1:LANGUAGE");
}

// A program with the forms TFORM1, TFORM2 and TFORM3 (tiny ones), and its
// layout; each hostile case damages a copy.
struct Damage {
  const char* what;
  // Takes the file by value, so it can patch its own copy and return it. Some cases ignore the
  // file they are given and return another one.
  std::function<std::string(std::string, const ProgramLayout&)> damage;
  // With marks for what the layout tells: %S the resource section's end,
  // %R the root directory, %N 0xFFFFF0 bytes past it, %F the file's size,
  // %V the RVA of TFORM2's data.
  std::string message;
};

// Turns a message with marks into the expected text. The file size is that of the damaged file,
// which a cut makes smaller than the layout suggests.
std::string Filled(std::string message, const ProgramLayout& layout, std::size_t file_size) {
  constexpr std::uint32_t kResourceRva = 0x2000;  // the builder's, after .text
  char rva[16];
  // The root directory opens the resource section, so the distance of the data from it, added to
  // the section's RVA, is the data's RVA. Data 0x120 bytes past the root gives 0x2120.
  std::snprintf(rva, sizeof rva, "0x%X",
                static_cast<unsigned>(kResourceRva + layout.data[1] - layout.root_directory));
  const std::pair<const char*, std::string> marks[] = {
      {"%S", std::to_string(layout.resource_section_end)},
      {"%R", std::to_string(layout.root_directory)},
      {"%N", std::to_string(layout.root_directory + 0xFFFFF0)},
      {"%F", std::to_string(file_size)},
      {"%V", rva}};
  for (const auto& [mark, value] : marks) {
    // Replaces each occurrence of a mark. The loop ends because the values are plain numbers and
    // cannot contain a mark themselves.
    for (std::size_t at; (at = message.find(mark)) != std::string::npos;) message.replace(at, 2, value);
  }
  return message;
}

TEST(ProgramResources, EachDamageOfAProgramIsNamed) {
  // Caption is a long string: a four-byte length, E8 03 00 00 for 1000, then the characters. The
  // length needs the constructor with a count, because a plain literal would end at its first zero
  // byte. The size of this form matters to the case where forms share their bytes.
  const std::string big = FormStream("TBig", "Big", Property("Caption", "\x0C" + std::string("\xE8\x03\0\0", 4) + std::string(1000, 'x')));
  const std::vector<TestResource> forms = {{"TFORM1", big}, {"TFORM2", kForm1}, {"TFORM3", kForm1}};
  // The numbers in the header messages can be recomputed. The optional header starts at byte 88,
  // and 120 bytes of it reach through the resource entry of its data directories: 88 + 120 = 208.
  // The section table starts at byte 312, and 65535 headers of 40 bytes end at 312 + 2621400 =
  // 2621712. A fixed number here changes if the builder's headers do.
  const Damage cases[] = {
      {"not a program", [](std::string, const ProgramLayout&) { return std::string("hello, world"); },
       kNotAProgram},
      {"empty", [](std::string, const ProgramLayout&) { return std::string(); }, kNotAProgram},
      {"a binary form file", [](std::string, const ProgramLayout&) { return testing::BinaryForm(""); },
       kNotAProgram},
      {"only MZ", [](std::string, const ProgramLayout&) { return std::string("MZ"); },
       "truncated: its headers end at byte 64, past its end at byte 2"},
      {"a DOS program", [](std::string s, const ProgramLayout&) { return s.substr(0, 64); },
       "not a 32-bit or 64-bit Windows program"},
      {"an unknown optional header",
       [](std::string s, const ProgramLayout&) { Put16(s, 0x58, 0x107); return s; },
       "not a 32-bit or 64-bit Windows program"},
      {"cut in its headers", [](std::string s, const ProgramLayout&) { return s.substr(0, 0x60); },
       "truncated: its headers end at byte 208, past its end at byte 96"},
      {"cut in its sections",
       [](std::string s, const ProgramLayout& l) { return s.substr(0, l.resource_section_end - 0x100); },
       "truncated: its sections end at byte %S, past its end at byte %F"},
      {"an absurd number of sections",
       [](std::string s, const ProgramLayout&) { Put16(s, 0x46, 0xFFFF); return s; },
       "truncated: its headers end at byte 2621712, past its end at byte %F"},
      {"a directory that loops",
       [](std::string s, const ProgramLayout& l) {
         // A directory has 16 bytes of header, then entries of 8: the name or number, then an
         // offset from the root. The top bit of the offset marks a subdirectory, so 0x80000000 is
         // a subdirectory at offset 0, the root itself.
         Put32(s, l.rcdata_directory + 16 + 4, 0x80000000u);  // TFORM1's languages: the root
         return s;
       },
       "its resource directory loops: the directory at byte %R is reached twice"},
      {"an absurd count",
       [](std::string s, const ProgramLayout& l) { Put16(s, l.root_directory + 14, 0xFFFF); return s; },
       "the resource directory at byte %R holds 65535 entries, past the end of its section at byte %S"},
      {"a name past its section",
       [](std::string s, const ProgramLayout& l) { Put32(s, l.rcdata_directory + 16, 0x80FFFFF0u); return s; },
       "a resource name at byte %N goes past the end of its section at byte %S"},
      {"a subdirectory under a language",
       [](std::string s, const ProgramLayout& l) {
         // TFORM1's language entry marked as a directory (its own).
         const std::size_t names = l.rcdata_directory + 16 + 8 * 3;
         // Skipping the header and three entries of the RCDATA directory lands on TFORM1's
         // language directory, whose first entry is made to point back at it. This is a loop as
         // well, but the depth is what must be reported.
         Put32(s, names + 16 + 4, 0x80000000u | static_cast<std::uint32_t>(names - l.root_directory));
         return s;
       },
       "the resource directory is nested deeper than three levels under resource TFORM1 (language 1033)"},
      {"data past its section",
       [](std::string s, const ProgramLayout& l) { Put32(s, l.data_entries[1] + 4, 0x7FFFFFFF); return s; },
       "the 2147483647 bytes of resource TFORM2 (language 1033) at RVA %V go past the end of section .rsrc"},
      {"data in no section",
       [](std::string s, const ProgramLayout& l) { Put32(s, l.data_entries[2], 0x7FFF0000); return s; },
       "the data of resource TFORM3 (language 1033) at RVA 0x7FFF0000 lies in no section"},
      {"forms sharing their bytes",
       [](std::string s, const ProgramLayout& l) {
         // Copies the RVA and size of the big form over those of the two small ones. Each then
         // lies within the file, but together they count over 3000 bytes, more than the file has;
         // with three small forms the sum would stay below it.
         for (int i : {1, 2}) {
           std::memcpy(&s[l.data_entries[i]], &s[l.data_entries[0]], 8);
         }
         return s;
       },
       "its forms overlap: they hold more bytes than the file's %F"},
      {"no resource section", [](std::string, const ProgramLayout&) { return BuildProgram({}); },
       kNoResources},
      {"compressed, without resources",
       [](std::string, const ProgramLayout&) { return BuildProgram({}, {Bitness::k32, false, true}); },
       kCompressedProgram},
      {"compressed, resources in its packed space",
       [&](std::string, const ProgramLayout&) {
         // Has the same three forms as the other cases, but the answer must be that the program is
         // compressed, not that its data is out of place.
         return BuildProgram(forms, {Bitness::k64, false, true, true});
       },
       kCompressedProgram},
      {"compressed by an unknown compressor: code without bytes in the file",
       [](std::string, const ProgramLayout&) {
         // A layout of its own, because the one passed in describes the program this case throws
         // away.
         ProgramLayout packed;
         std::string s = BuildProgram({{"MAINICON", "icon", 1033, 14}}, {Bitness::k32, false, true}, &packed);
         for (std::size_t i = 0; i < packed.section_count; ++i) {
           // Blanks the 8-byte name that opens each 40-byte section header, so the compression has
           // to be recognised by something other than section names. The length stays the same, so
           // the offsets in the layout still hold.
           s.replace(packed.section_table + 40 * i, 8, std::string(8, '\0'));
         }
         return s;
       },
       kCompressedProgram},
      {"compressed, its forms packed away",
       [](std::string, const ProgramLayout&) {
         // The file does have a resource that can be read, of type 14, but no form. The reader
         // must name the compression and not just return an empty list.
         return BuildProgram({{"MAINICON", "icon", 1033, 14}}, {Bitness::k32, false, true});
       },
       kCompressedProgram},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramLayout layout;
    // The builder fills the layout while the arguments are evaluated, and the damage function gets
    // it by reference. It therefore sees the filled layout whichever argument is evaluated first;
    // taking it by value would break that.
    const std::string bytes = c.damage(BuildProgram(forms, {}, &layout), layout);
    EXPECT_EQ(Filled(c.message, layout, bytes.size()), ReadError(bytes));
  }
}

// In a resource file each resource has its own header, which starts with the data size at offset 0
// and the header size at offset 4. The cases patch these two fields of the second resource, so the
// first one has to be read and stepped over correctly before the damage is met.
TEST(ProgramResources, EachDamageOfAResourceFileIsNamed) {
  ProgramLayout layout;
  const std::string bytes = BuildResourceFile({{"TFORM1", kForm1}, {"TFORM2", kForm1}}, &layout);
  // The shorter file will not do for the name that is cut off. The name starts 12 bytes into the
  // header, so a header of 32 bytes leaves room for ten UTF-16 characters: TFORM2 and its end mark
  // would fit, the 18 letters here do not.
  ProgramLayout long_layout;
  const std::string long_name =
      BuildResourceFile({{"TFORM1", kForm1}, {"TAVERYLONGFORMNAME", kForm1}}, &long_layout);
  // The header of the second resource, after the first one's data.
  const std::size_t second = layout.data[0] + (kForm1.size() + 3) / 4 * 4;
  auto patched = [](std::string s, std::size_t at, std::uint32_t value) {
    Put32(s, at, value);
    return s;
  };
  // Data is padded to a multiple of four, by at most three bytes, so cutting four from the end is
  // sure to lose some of the data itself. The size 0xFFFFFFF0 checks that adding it to the offset
  // does not wrap round in 32 bits and appear to fit.
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"cut in the data", bytes.substr(0, bytes.size() - 4),
       "truncated: the " + std::to_string(kForm1.size()) + " bytes of resource TFORM2 (language 1033) at byte " +
           std::to_string(layout.data[1]) + " go past its end at byte " + std::to_string(bytes.size() - 4)},
      {"cut in a header", bytes.substr(0, second + 12),
       "truncated: the resource header at byte " + std::to_string(second) + " ends past its end at byte " +
           std::to_string(second + 12)},
      {"a header too small", patched(bytes, second + 4, 8),
       "the resource header at byte " + std::to_string(second) + " has a size of 8 bytes"},
      {"an absurd data size", patched(bytes, second, 0xFFFFFFF0u),
       "truncated: the 4294967280 bytes of resource TFORM2 (language 1033) at byte " +
           std::to_string(layout.data[1]) + " go past its end at byte " + std::to_string(bytes.size())},
      // The header ends inside the name.
      {"a name without its end", patched(long_name, second + 4, 32),
       "a resource name at byte " + std::to_string(second + 32) + " runs past the end of its header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.message, ReadError(c.bytes));
  }
}

TEST(ProgramResources, MoreFormsThanAnyProgramHoldsAreRefused) {
  // Tiny forms by the tens of thousands would cost memory out of
  // proportion to the file.
  std::vector<TestResource> forms(16385, TestResource{"#1", "TPF0"});
  // The resources all have the same name and language, so the limit counts entries, not distinct
  // names. One form too many is refused, and after the pop the full 16384 are accepted.
  EXPECT_EQ("its resources hold more than 16384 forms", ReadError(BuildResourceFile(forms)));
  forms.pop_back();
  EXPECT_EQ(16384u, Read(BuildResourceFile(forms)).forms.size());
}

TEST(ProgramResources, NamesLongerThanAnyFormsAreRefused) {
  // A form's resource is named after its class: no name of one is longer
  // than 256 characters. Other types' names are not looked at.
  const std::string longest(256, 'N');
  for (const Container& c : kContainers) {
    SCOPED_TRACE(c.name);
    // The 300-character name belongs to an icon and must not cause an error. Using at(0) makes a
    // missing form throw instead of reading past the list.
    EXPECT_EQ(longest, Read(c.build({{longest, kForm1}, {std::string(300, 'I'), "icon", 1033, 3}}, nullptr))
                           .forms.at(0)
                           .name);
    const std::string message = ReadError(c.build({{longest + "N", kForm1}}, nullptr));
    // The position in the message differs between containers, so only the text on either side of
    // it is checked.
    EXPECT_EQ(0u, message.find("the resource name at byte ")) << message;
    EXPECT_NE(std::string::npos, message.find(" is 257 characters long, more than the 256 of any form's"))
        << message;
  }
}

TEST(ProgramResources, NamesThatShareTheirBytesAreRefused) {
  // One long name, and 400 numbered resources whose entries are made to
  // point at it: reading it for each would take more bytes than the
  // section holds.
  std::vector<TestResource> resources = {{std::string(256, 'L'), "TPF"}};
  // The three bytes TPF are too short for a form, so no resource here counts as one. The names
  // must be added up even so, before the data decides what is a form.
  for (int i = 1; i <= 400; ++i) resources.push_back({"#" + std::to_string(i), "TPF"});
  ProgramLayout layout;
  std::string bytes = BuildProgram(resources, {}, &layout);
  const std::size_t entries = layout.rcdata_directory + 16;
  // Named entries come before numbered ones, so entry 0 is the long name and entry i is the
  // resource numbered i. Copying its first four bytes makes all 401 entries use one name of 512
  // bytes, over 200000 bytes in total, while the section needs only some tens of bytes for each
  // resource.
  for (int i = 1; i <= 400; ++i) bytes.replace(entries + 8 * i, 4, bytes, entries, 4);
  EXPECT_EQ("its resource names overlap: they hold more bytes than their section", ReadError(bytes));
}

TEST(ProgramResources, EmptyAndShortResourcesAreNoForms) {
  // Nothing, or less than a signature, is not a form; a bare signature is
  // one, which its conversion finds damaged.
  for (const Container& c : kContainers) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Read(c.build({{"TFORM1", ""}, {"TFORM2", "TPF"}}, nullptr)).forms.empty());
    // The four bytes are enough to be listed but hold no names, so the class name is empty. Code
    // that shows forms has to cope with that.
    const ProgramForms bare = Read(c.build({{"TFORM1", "TPF0"}}, nullptr));
    ASSERT_EQ(1u, bare.forms.size());
    EXPECT_EQ(4u, bare.forms[0].size);
    EXPECT_EQ("", bare.forms[0].class_name);
  }
}

}  // namespace
}  // namespace quillgate
