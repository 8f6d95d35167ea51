// The names that recovered forms are written under, and the new file that
// never replaces one.
#include "files/form_extraction.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

using testing::TempFolder;

// The language matters only where two forms carry the same resource name, as a program may hold
// one resource in several languages.
ProgramForm Form(std::string resource, std::string object, std::uint16_t language = 1033) {
  ProgramForm form;
  form.name = std::move(resource);
  form.object_name = std::move(object);
  form.language = language;
  return form;
}

// Device names are refused in any letter case, but only as the whole stem: "COM1" fails while
// "COM10" and "Console" pass. Dots and spaces at the end are refused too, since Windows drops them
// and the file would get another name. Bytes beyond ASCII are accepted.
TEST(FormExtraction, PortableFileStems) {
  const struct {
    std::string stem;
    bool portable;
  } cases[] = {{"Form1", true},  {"TFORM1", true}, {"\xD0\xA4\xD0\xBE", true}, {"7", true},
               {"", false},      {"a/b", false},   {"a\\b", false},   {"a:b", false},
               {"a*", false},    {"a?", false},    {"a\"b", false},   {"a<b>", false},
               {"a|b", false},   {"a\tb", false},  {".hidden", false}, {"dot.", false},
               {" x", false},    {"x ", false},    {"Con", false},     {"NUL", false},
               {"aux", false},   {"prn", false},   {"COM1", false},    {"lpt9", false},
               {"COM10", true},  {"Console", true}, {"..", false},     {std::string(201, 'a'), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    EXPECT_EQ(c.portable, IsPortableFileStem(c.stem));
  }
}

// An object's name is tried first, then the resource's, with the "#" of a numbered resource
// dropped. In the TX case, TX and TY both have the object name Form1, so both fall back to their
// resource names. TZ's object is called TX, which now clashes with the first form's fallback:
// forms 0 and 2 are refused and point at each other, and TY.dfm stands.
TEST(FormExtraction, FileNamesFromObjectsThenResources) {
  const struct {
    const char* what;
    std::vector<ProgramForm> forms;
    std::vector<std::string> names;  // "" where a form is refused
    // Indexes into `forms` of the others that want the same name. It is empty for a form that got
    // a name, and also for one refused because it has no usable name.
    std::vector<std::vector<std::size_t>> shares_with;
  } cases[] = {
      {"the root objects' names", {Form("TFORM1", "Form1"), Form("TMAINFORM", "MainForm")},
       {"Form1.dfm", "MainForm.dfm"}, {{}, {}}},
      {"no usable object name: the resource's",
       {Form("TFORM1", ""), Form("TFORM2", "Con"), Form("TFORM3", "a/b"), Form("#7", ""),
        Form("TFORM4", "Form\xC3\xA9")},
       {"TFORM1.dfm", "TFORM2.dfm", "TFORM3.dfm", "7.dfm", "TFORM4.dfm"}, {{}, {}, {}, {}, {}}},
      {"objects sharing a name, in any case: their resources'",
       {Form("TFORM1", "Form1"), Form("TFORM2", "FORM1"), Form("TABOUT", "About")},
       {"TFORM1.dfm", "TFORM2.dfm", "About.dfm"}, {{}, {}, {}}},
      {"resources sharing a name too: refused",
       {Form("TFORM1", "Form1", 1033), Form("TFORM1", "Form1", 1049), Form("TABOUT", "About")},
       {"", "", "About.dfm"}, {{1}, {0}, {}}},
      {"a resource name taking an object's",
       {Form("TX", "Form1"), Form("TY", "Form1"), Form("TZ", "TX")},
       {"", "TY.dfm", ""}, {{2}, {}, {0}}},
      {"no usable name at all", {Form("A/B", "")}, {""}, {{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramForms program;
    program.forms = c.forms;
    const std::vector<FormFileName> names = FormFileNames(program);
    // The result has one entry for each form, in the order of `forms`; the loop below indexes the
    // expected lists by it.
    ASSERT_EQ(c.names.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(c.names[i], names[i].name) << i;
      EXPECT_EQ(c.shares_with[i], names[i].shares_with) << i;
    }
  }
}

TEST(FormExtraction, ANewFileNeverReplacesOne) {
  TempFolder folder;
  folder.Make({{"taken.dfm", "mine"}});
  WriteNewFile(folder.Path("new.dfm"), "text");
  EXPECT_EQ("text", TempFolder::Read(folder.Path("new.dfm")));
  EXPECT_THROW(WriteNewFile(folder.Path("taken.dfm"), "text"), EFCreateError);
  EXPECT_EQ("mine", TempFolder::Read(folder.Path("taken.dfm")));
  // The suffix goes after the whole program name, ".exe" included, and the folder stays beside the
  // program.
  EXPECT_EQ("bin/Project1.exe.forms", DefaultExtractionFolder("bin/Project1.exe"));
}

// A text takes its name only once whole, and a failure leaves nothing, no
// hidden part either: a killed or failed run never leaves a form cut short.
TEST(FormExtraction, ATextTakesItsNameOnlyOnceWhole) {
  TempFolder folder;
  const std::string target = folder.Path("Form1.dfm");
  // The callback runs inside WriteNewFile, so its checks see the folder while the text is still
  // being written.
  WriteNewFile(target, [&](ByteStream& text) {
    text.Write("object", 6);
    EXPECT_FALSE(std::filesystem::exists(target)) << "the name is taken before the text is whole";
    // The one file is the unfinished part, which lies in the target's own folder under another
    // name.
    EXPECT_EQ(1u, folder.Files().size());
  });
  // The part's name must be gone as well, so the whole folder is compared and not just the target.
  EXPECT_EQ((testing::Snapshot{{"Form1.dfm", "object"}}), folder.Files());

  // The callback fails after its first bytes, when there is already a part to clear away. Its own
  // exception must reach the caller with its type unchanged.
  EXPECT_THROW(WriteNewFile(folder.Path("Form2.dfm"),
                            [](ByteStream& text) {
                              text.Write("obj", 3);
                              throw EReadError("Stream read error");
                            }),
               EReadError);
  EXPECT_THROW(WriteNewFile(target, "other"), EFCreateError);
  // One look covers both failures: no Form2.dfm, no part from either call, and the first text
  // still "object" rather than "other".
  EXPECT_EQ((testing::Snapshot{{"Form1.dfm", "object"}}), folder.Files());
}

}  // namespace
}  // namespace quillgate
