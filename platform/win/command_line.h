// The arguments of a Windows command line. cmd hands a program its line
// as typed and leaves the reading to it; two things a user of cmd types
// are read here as that user means them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillgate::win {

// The arguments after the program's name, read as the C runtime reads
// them (quotes group, "" inside quotes and \" are quotes, 2n backslashes
// before a quote are n), but for one case: a quote after an odd number of
// backslashes that ends a quoted argument (followed by a blank or the end
// of the line) closes it, and the backslashes stay. No name holds a quote,
// and cmd's completion writes a folder so:
//   prog "C:\Cli Space\" a.dfm -> {C:\Cli Space\, a.dfm}
//   prog "a b" c\"d            -> {a b, c"d}
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

// The names an argument stands for: when the last part of `arg` holds * or
// ?, the names of the files and folders it matches beside it ("." and ".."
// aside), each with the argument's folder before it, in the order of their
// names ignoring letter case; else, or when nothing matches, `arg` itself.
// An option ("-x", "/?") is never a pattern.
//   sub\*.dfm -> {sub\a.dfm, sub\B.dfm};  *.none -> {*.none}
std::vector<std::wstring> ExpandWildcards(const std::wstring& arg);

}  // namespace quillgate::win
