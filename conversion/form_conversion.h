// One form, binary or text, written in any of the three notations: the ANSI
// text form, the UTF-8 text form, and the binary form.
#pragma once

#include <string>
#include <string_view>

#include "conversion/text_form_reader.h"
#include "conversion/text_form_writer.h"
#include "platform/byte_stream.h"

namespace quillgate {

enum class FormTarget {
  kAnsi,    // the text form in the ANSI code page, as the binary conversion writes it
  kUtf8,    // the text form in UTF-8 with a byte-order mark: nothing is lost
  kBinary,  // the binary form file, as the IDEs write it
};

// "ansi", "utf8", "binary".
const char* TargetName(FormTarget target);

enum class FormKind { kBinary, kText, kNotForm };

// What the first bytes of a file say it is: a binary form file (FF 0A 00),
// a text form (IsTextFormHeader), or neither.
FormKind KindOfForm(std::string_view head);

// The resource header that binary form files begin with, for `stream` (from
// "TPF0" on): FF 0A 00, the root object's class name in capitals (at most
// 63 bytes, so that every reader finds the signature after it), a zero
// byte, the memory flags 30 10 and the size of the stream.
//   "TPF0" "\x06TForm1..." -> FF 0A 00 "TFORM1" 00 30 10 <size>
std::string BinaryFormHeader(std::string_view stream);

// Writes the text form `text` (a whole file) to `output` in `target`, its
// values as ReadTextForm reads them and the text as the writer writes them
// (CR LF, strings broken at 64 bytes, numbers in their 15-digit rendering).
// Raises what ReadTextForm and the writer raise; after a syntax error the
// text of the values read before it still reaches `output`.
// `stats` counts the characters lost to the code page (kAnsi, and names of
// a UTF-8 text in kBinary).
void ConvertTextForm(std::string_view text, ByteStream& output, FormTarget target,
                     ConversionStats* stats = nullptr);

// Writes the binary form file at `input` (at its resource header) to
// `output` in `target`; kBinary copies it as it is.
void ConvertBinaryFormTo(ByteStream& input, ByteStream& output, FormTarget target,
                         ConversionStats* stats = nullptr);

// The text encoding of a text target.
inline TextEncoding EncodingOf(FormTarget target) {
  return target == FormTarget::kUtf8 ? TextEncoding::kUtf8Form : TextEncoding::kAnsi;
}

}  // namespace quillgate
