// libFuzzer target: the reader of programs' and resource files' forms over
// arbitrary bytes, then the conversion of each form it finds, from its
// bytes and from the program as the conversion goes (which must give the
// same text and the same error), and the names they would be written
// under.
//
// The reader's own errors (the EStreamError family) are the expected
// outcome of a damaged file; anything else is a finding, and so is a form
// that lies outside the file or forms that together hold more bytes than
// the file (the bound on the work a hostile file can cause).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion/program_resources.h"
#include "files/form_extraction.h"
#include "platform/byte_stream.h"
#include "platform/code_page.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool code_page_set = (quillgate::SetCodePage(1252), true);
  static_cast<void>(code_page_set);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quillgate::MemoryViewStream file(bytes);
  quillgate::ProgramForms program;
  try {
    program = quillgate::ReadProgramForms(file, size);
  } catch (const quillgate::EStreamError&) {
    return 0;
  }
  std::uint64_t total = 0;
  for (const quillgate::ProgramForm& form : program.forms) {
    if (form.offset > size || form.size > size - form.offset || form.size < 4) std::abort();
    total += form.size;
  }
  if (total > size) std::abort();
  quillgate::FormFileNames(program);
  for (const quillgate::ProgramForm& form : program.forms) {
    quillgate::FormResourceName(program, form);
    const std::string stream = quillgate::ReadFormData(file, form);
    if (stream.compare(0, 4, "TPF0") != 0) std::abort();
    std::string texts[2];
    std::string errors[2];
    for (int way = 0; way < 2; ++way) {
      quillgate::MemoryStream output;
      try {
        if (way == 0) {
          quillgate::ConvertProgramForm(form, stream, output, quillgate::TextEncoding::kAnsi);
        } else {
          quillgate::ConvertProgramForm(form, file, output, quillgate::TextEncoding::kAnsi);
        }
      } catch (const quillgate::EStreamError& error) {
        errors[way] = error.MessageWithPlace();
      } catch (const quillgate::EInvalidOp& error) {
        errors[way] = error.what();
      }
      texts[way] = output.Bytes();
    }
    if (texts[0] != texts[1] || errors[0] != errors[1]) std::abort();
  }
  return 0;
}
