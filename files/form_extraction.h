// Where the forms recovered from a program are written and under which
// names: never over a file that is there, never two forms under one name.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/program_resources.h"

namespace quillgate {

// The folder that takes a program's forms when none is given: beside the
// program, named after it.
//   "bin/Project1.exe" -> "bin/Project1.exe.forms"
std::string DefaultExtractionFolder(const std::string& program);

// The file name that each form of `program` is written under, in the
// order of program.forms: its root object's name ("Form1.dfm") when that is
// a plain identifier, else its resource's name ("TFORM1.dfm"; a numbered
// resource's number, "7.dfm"). Forms whose names would be one (in any
// letter case, as Windows compares them) are named after their resources;
// those that would still share a name get none, and `shares_with` names
// the others.
struct FormFileName {
  std::string name;                      // empty: not written
  std::vector<std::size_t> shares_with;  // indexes into program.forms
};
std::vector<FormFileName> FormFileNames(const ProgramForms& program);

// Whether `stem` can be a file's name on Linux and Windows alike, with
// ".dfm" after it: not empty, no control character, none of < > : " / \ |
// ? *, no leading dot or blank, no trailing dot or blank, and not a device
// name of Windows (CON, NUL, COM1...).
//   "Form1" -> true;  "a/b" -> false;  "Con" -> false;  "..x" -> false
bool IsPortableFileStem(std::string_view stem);

// Writes `bytes` to the new file `path`: first under a hidden name beside
// it (".Form1.dfm.part-" and six characters), which takes `path` once the
// bytes are whole, so that a killed run leaves no file cut short under
// that name. Raises EFCreateError when anything answers to `path` by then,
// and then leaves nothing behind; raises EWriteError, and removes the
// hidden file, when it cannot be written whole.
void WriteNewFile(const std::string& path, std::string_view bytes);

// The same, the bytes written by `write` through a buffer of 64 KiB; when
// `write` raises, the file is removed again and the error goes on.
void WriteNewFile(const std::string& path, const std::function<void(ByteStream&)>& write);

}  // namespace quillgate
