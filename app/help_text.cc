/*
 * Stores the help window's text as a table of lines and joins them with whatever line break the
 * caller's control needs.
 */
#include "app/help_text.h"

#include <iterator>

namespace quillgate {

// The bound is repeated in the header's declaration, so both must change together. With fewer
// strings than the bound, the remaining entries would be null pointers, which HelpText must not
// append.
const char* const kHelpLines[18] = {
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

std::string HelpText(std::string_view line_break) {
  std::string text = kHelpLines[0];
  // The break goes before each line after the first, so 18 lines get 17 breaks and none trails.
  for (std::size_t i = 1; i < std::size(kHelpLines); ++i) {
    text += line_break;
    text += kHelpLines[i];
  }
  return text;
}

}  // namespace quillgate
