// The application's title, the error box's text and the help text: the
// words every window shows alike.
#include "app/application.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

#include "app/help_text.h"
#include "platform/errors.h"
#include "platform/file_services.h"

namespace quillgate {
namespace {

// Shifts the 26 letters that start at `from` onto those that start at `to`: with 'a' and 'A', 'q'
// (113) becomes 81, 'Q'. Other bytes pass unchanged, those of multi-byte UTF-8 characters
// included.
std::string AsciiCase(std::string_view text, char from, char to) {
  std::string mapped(text);
  for (char& c : mapped) {
    if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
  }
  return mapped;
}

// ASCII letters only, marking what went through which mapping, so that the
// split between the first character and the rest shows.
const LetterCase kMarkedAscii{
    [](std::string_view text) { return "<" + AsciiCase(text, 'a', 'A') + ">"; },
    [](std::string_view text) { return AsciiCase(text, 'A', 'a'); }};

// The brackets come from the upper-case mapping alone, so "<Q>uillgate" proves that it got just
// the first character. An empty title shows no "<>": nothing was mapped to upper case at all.
TEST(ApplicationTitleFromPath, Table) {
  struct Case {
    const char* path;
    const char* title;
  };
  // Literals such as "\xC3\x89" "CRIRE" are split because a hex escape takes in every hex digit
  // after it, and "C" or "A" would count as one.
  const Case cases[] = {
      {"/usr/bin/quillgate", "<Q>uillgate"},
      {"/opt/CONVERT.TOOL.EXE", "<C>onvert"},  // cut at the first ".", not the last
      {"/x/QUILLGATE", "<Q>uillgate"},
      {"./qGate", "<Q>gate"},
      {"/a.b/tool", "<T>ool"},  // a "." in a folder does not count
      {"Quill.Gate", "<Q>uill"},
      {"/x/.hidden", ""},
      {"/x/", ""},
      {"/x/q", "<Q>"},
      // The first character is one whole UTF-8 character, of any length.
      {"/x/\xC3\x89" "CRIRE", "<\xC3\x89>crire"},
      {"/x/\xF0\x9F\x98\x80" "AB", "<\xF0\x9F\x98\x80>ab"},
      // A stray byte is a character of its own.
      {"/x/\x80" "AB", "<\x80>ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.title, ApplicationTitleFromPath(c.path, kMarkedAscii)) << c.path;
  }
}

TEST(ApplicationTitle, KeepsWhatWasSet) {
  SetApplicationTitle("Quillgate");
  EXPECT_EQ("Quillgate", ApplicationTitle());
}

// The last byte is compared with "." (0x2E). "/" (0x2F), "5", ":" and "?" lie above it and get a
// full stop; "-" (0x2D), ",", ")", "!" and the blank lie below. The byte 0xA4 has to count as 164:
// as a signed char it would be negative and get none.
TEST(ErrorBoxText, AFullStopAfterAnyLastCharacterAboveIt) {
  struct Case {
    // A std::string, not a const char*, so that a case can end in a NUL byte, which needs its
    // length given.
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"Unable to create directory", "Unable to create directory."},
      {"Stream read error.", "Stream read error."},
      {"Really?", "Really?."},
      {"Error 5", "Error 5."},
      {"Path:", "Path:."},
      {"Cannot open file /x/", "Cannot open file /x/."},
      {"Stop!", "Stop!"},
      {"a,", "a,"},
      {"a-", "a-"},
      {"(none)", "(none)"},
      {"trailing ", "trailing "},
      {"", ""},
      {"Datei \xC3\xA4", "Datei \xC3\xA4."},  // a byte outside ASCII
      {std::string("nul\0", 4), std::string("nul\0", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, ErrorBoxText(c.message)) << c.message;
}

TEST(MessageOfCurrentException, ByKind) {
  // MessageOfCurrentException takes no argument and reads the exception being handled, so it has
  // to be called inside the catch block.
  auto message_of = [](auto raise) {
    try {
      raise();
    } catch (...) {
      return MessageOfCurrentException();
    }
    // Spelled as a std::string because both returns of the lambda must deduce the same type.
    return std::string("nothing raised");
  };
  EXPECT_EQ("Cannot open file /p/a.dfm",
            message_of([] { throw EFOpenError::ForPath("/p/a.dfm"); }));
  EXPECT_EQ("Unable to create directory",
            message_of([] { throw std::runtime_error("Unable to create directory"); }));
  // Of the error numbers tried here only EWOULDBLOCK adds the advice; ENOENT gives the same
  // message as no number.
  EXPECT_EQ("Cannot open file /p/a.dfm.\r\rAnother program holds this file locked; convert it "
            "once that program has let go of it",
            message_of([] { throw EFOpenError::ForPath("/p/a.dfm", EWOULDBLOCK); }));
  EXPECT_EQ("Cannot open file /p/a.dfm",
            message_of([] { throw EFOpenError::ForPath("/p/a.dfm", ENOENT); }));
  EXPECT_EQ("Out of memory", message_of([] { throw std::bad_alloc(); }));
  // An int has no what() to read, so a fixed text stands in.
  EXPECT_EQ("Unknown error", message_of([] { throw 42; }));
}

TEST(WaitingTitle, NamesTheFormAfterTheTitle) {
  // Joined with kPathSeparator so that the folder is cut off on each platform.
  EXPECT_EQ("Quillgate - waiting for Main.dfm, held by another program",
            WaitingTitle("Quillgate", std::string("/p/sub") + kPathSeparator + "Main.dfm"));
}

TEST(HelpText, EighteenLinesJoinedByTheGivenBreak) {
  // Misspellings and the blanks at the lines' ends included.
  const char* const lines[] = {
      "Introducation",
      "",
      "  Quillgate is a tool to converts binary ",
      "format delphi form (.dfm) file to text formt dfm file, it ",
      "also converts delphi6 and above version's dfm file's ",
      "WideString & UTF8String encoding to delphi5 compatible ",
      "encoding, e.g. converts #186#186#215#214 to ",
      "corresponding chinese character for correctly display in ",
      "unicode supported english system.",
      "",
      "Direction",
      "",
      "  Use \"Open File\" button to open your .dfm files, select ",
      "which file(s) you wish to be converted, then click ",
      "\"Convert\" button to start the conversion. If you checked ",
      "\"Keep Backup\", corresponding backup file with a .bindfm ",
      "extension of the original .dfm file(s) will be created at ",
      "the same directory.",
  };
  for (const std::string line_break : {"\n", "\r\n"}) {
    std::string expected = lines[0];
    // Starting at 1 puts 17 breaks between the 18 lines and none after the last.
    for (std::size_t i = 1; i < std::size(lines); ++i) expected += line_break + lines[i];
    EXPECT_EQ(expected, HelpText(line_break));
  }
}

}  // namespace
}  // namespace quillgate
