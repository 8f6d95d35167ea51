// The text of the help window, exactly as the user reads it, misspellings
// included.
#pragma once

#include <string>
#include <string_view>

namespace quillgate {

// The 18 lines. Lines 3 and 13 begin with two blanks; lines 3 to 8 and 13 to
// 17 end with one.
extern const char* const kHelpLines[18];

// The lines joined by `line_break` ("\n" for a toolkit's text box, "\r\n"
// for a system edit control), with none after the last:
//   HelpText("\n") -> "Introducation\n\n  Quillgate is a tool ... the same directory."
std::string HelpText(std::string_view line_break);

}  // namespace quillgate
