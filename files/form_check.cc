/*
 * Both checks load whole files into memory and answer with a string that is empty when there is
 * nothing to tell. One runs the converter that fits the file's kind; the other brings two files,
 * text or binary, to form streams and compares those. Stream errors and invalid operations become
 * messages, while other exceptions pass to the caller.
 */
#include "files/form_check.h"

#include <optional>

#include "conversion/form_compare.h"
#include "conversion/form_conversion.h"
#include "conversion/form_reader.h"
#include "files/form_file_io.h"
#include "platform/errors.h"
#include "platform/file_stream.h"

namespace quillgate {
namespace {

std::string ReadWholeFile(const std::string& path, FileLock lock = FileLock::kShared) {
  PathAttributes opened;
  FileStream file = FileStream::OpenForReading(path, lock, &opened);
  return ReadRest(file, static_cast<std::size_t>(opened.size));
}

// The values of a whole form file, as a form stream; its kind in `kind`.
std::string ValuesOf(const std::string& file, FormKind& kind) {
  kind = KindOfForm(file);
  if (kind == FormKind::kText) {
    std::string values;
    ReadTextForm(file, values, StringKinds::kUnicode);
    return values;
  }
  if (kind != FormKind::kBinary) throw EReadError("not a form file");
  MemoryViewStream stream(file);
  SkipResourceHeader(stream);
  // The position now stands just past the resource header, so the copy starts where the form's own
  // data does.
  return file.substr(static_cast<std::size_t>(stream.Position()));
}

}  // namespace

std::string CheckFormFile(const std::string& path, bool locked) {
  try {
    const std::string file = ReadWholeFile(path, locked ? FileLock::kNone : FileLock::kShared);
    // The conversion runs only for the errors it raises; its output is dropped.
    DiscardStream nowhere;
    switch (KindOfForm(file)) {
      case FormKind::kBinary: {
        MemoryViewStream input(file);
        ConvertBinaryForm(input, nowhere);
        break;
      }
      case FormKind::kText:
        ConvertTextForm(file, nowhere, FormTarget::kAnsi);
        break;
      case FormKind::kNotForm:
        break;
    }
  } catch (const EStreamError& error) {
    return error.MessageWithPlace();
  } catch (const EInvalidOp& error) {
    return error.what();
  }
  return {};
}

std::string CompareBackupWithForm(const std::string& backup, const std::string& form) {
  try {
    FormKind backup_kind;
    FormKind form_kind;
    const std::string form_file = ReadWholeFile(form);
    const std::string backup_values = ValuesOf(ReadWholeFile(backup), backup_kind);
    const std::string form_values = ValuesOf(form_file, form_kind);
    // Must follow the ValuesOf call that sets form_kind. The mark is looked for in the raw file: a
    // text form without it, even one shorter than the mark, counts as ANSI, and a binary form as
    // UTF-8.
    const bool ansi = form_kind == FormKind::kText &&
                      form_file.compare(0, kUtf8ByteOrderMark.size(), kUtf8ByteOrderMark) != 0;
    MemoryViewStream a(backup_values);
    MemoryViewStream b(form_values);
    const std::optional<FormDifference> difference =
        CompareFormStreams(a, b, ansi ? TextEncoding::kAnsi : TextEncoding::kUtf8);
    return difference ? difference->Text() : std::string();
  } catch (const EStreamError& error) {
    return "they cannot be compared: " + error.MessageWithPlace();
  } catch (const EInvalidOp& error) {
    return std::string("they cannot be compared: ") + error.what();
  }
}

}  // namespace quillgate
