// One form file converted in place: the binary form file moves aside to a
// backup ("Form1.dfm" -> "Form1.bindfm") and its text form is written under
// its own name.
#pragma once

#include <string>
#include <string_view>

#include "conversion/text_form_writer.h"

namespace quillgate {

inline constexpr const char kBackupExtension[] = ".bindfm";
inline constexpr const char kFormFileExtension[] = ".dfm";
// FileConversionReport::failure for a file that is not a binary form file.
inline constexpr const char kNotBinaryFormFile[] = "not a binary form file";

// True when `first_bytes` begin with FF 0A 00, the start of the resource
// header of a binary form file; fewer than three bytes are not one.
inline bool IsBinaryFormHeader(std::string_view first_bytes) {
  return first_bytes.size() >= 3 && first_bytes[0] == '\xFF' && first_bytes[1] == '\x0A' &&
         first_bytes[2] == '\x00';
}

// True when the file at `path` begins with the bytes FF 0A 00, the start of
// the resource header of a binary form file; a file of fewer than three bytes
// is not one. Only those three bytes are read.
// Raises EFOpenError "Cannot open file <path>" when the file cannot be opened
// (missing, not a regular file, or another process holds an exclusive lock
// on it: the test takes a shared one) and EReadError "Stream read error" when
// reading fails.
bool IsBinaryFormFile(const std::string& path);

// What became of one file, for callers that say more than yes or no.
struct FileConversionReport {
  // Characters the code page could not hold, written as "?".
  ConversionStats stats;
  // Why the file was not converted: "not a binary form file", the move's
  // failure, or the message of the stream error met while converting.
  std::string failure;
  // Putting the file back after a failed conversion did not work: the
  // binary form file lies under the backup name and the path holds whatever
  // was there (normally the partial text). Nothing was deleted.
  bool left_under_backup = false;
};

// Converts the binary form file at `path` in place. Gives true when the path
// now holds the text form and the binary form file lies under
// ReplaceExtension(path, ".bindfm"); false when the file was not converted:
//  - not a binary form file: nothing touched;
//  - the move to the backup name failed (a file or folder of that name
//    exists, say): nothing touched;
//  - a stream error after the move (the backup cannot be opened, the output
//    cannot be created, a damaged stream, a full disk): the partial output is
//    removed and the binary form file put back under its own name.
// Raises the errors of IsBinaryFormFile, and every error that is not a stream
// error (EInvalidOp, std::bad_alloc) after putting the file back the same
// way. Should putting it back fail, both files stay as they are and nothing
// is deleted. While converting, the backup and the new file are held with
// exclusive locks (flock).
bool ConvertFormFile(const std::string& path, ConversionStats* stats = nullptr);

// The same, telling why a file was not converted.
bool ConvertFormFileWithReport(const std::string& path, FileConversionReport& report);

// `path` with its extension replaced, or `extension` appended when it has
// none. The extension starts at the last "." after the last "/"; a "." that
// is the second byte of a double-byte character (IsTrailByte) does not
// count. Every "/" ends a folder name, as it does for the kernel, so the
// backup always lies beside the file.
//   "/p/Form1.dfm"  -> "/p/Form1.bindfm"
//   "/My.Forms/Main" -> "/My.Forms/Main.bindfm"
//   "/p/Main."      -> "/p/Main.bindfm"
//   "/p/.dfm"       -> "/p/.bindfm"
std::string ReplaceExtension(const std::string& path, const std::string& extension);

}  // namespace quillgate
