// One form file converted in place: the binary form file moves aside to a
// backup ("Form1.dfm" -> "Form1.bindfm") and its text form is written under
// its own name.
#pragma once

#include <string>

#include "conversion/text_form_writer.h"
#include "files/form_names.h"
#include "files/in_place_update.h"

namespace quillgate {

// True when the file at `path` begins with the bytes FF 0A 00, the start of
// the resource header of a binary form file; a file of fewer than three bytes
// is not one. Only those three bytes are read.
// The file is opened as OpenFormFile opens it, with a shared lock.
// Raises EFOpenError "Cannot open file <path>" when the file cannot be opened
// (missing, not a regular file, or another process holds an exclusive lock
// on it: the test takes a shared one) and EReadError "Stream read error" when
// reading fails. ReplaceExtension (files/form_names.h) belongs to this unit
// too.
bool IsBinaryFormFile(const std::string& path);

// Converts the binary form file at `path` in place. Gives true when the path
// now holds the text form and the binary form file lies under
// ReplaceExtension(path, ".bindfm"), both flushed to disk; false when the
// file was not converted, and then the path holds the form as it was:
//  - not a binary form file;
//  - a stream error (a damaged stream, a full disk, a text that cannot be
//    created);
//  - the backup name is taken (a file or folder of that name exists);
//  - another program changed or replaced the file meanwhile.
// The text is written beside the form under a hidden name and moves into
// place only when complete, so the path never holds an empty or partial
// text. Waits up to 30 s for a file that another conversion holds locked,
// then raises EFOpenError "Cannot open file <path>" as for a file held open.
// Raises the errors of IsBinaryFormFile, and every error that is not a
// stream error (EInvalidOp, std::bad_alloc), the form untouched.
bool ConvertFormFile(const std::string& path, ConversionStats* stats = nullptr);

// The same, telling why a file was not converted.
bool ConvertFormFileWithReport(const std::string& path, FileConversionReport& report);

}  // namespace quillgate
