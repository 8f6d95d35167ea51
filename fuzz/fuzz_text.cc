// libFuzzer target: the text form reader, the rewrite in place, and the
// binary form written from a text, over arbitrary bytes.
//
// Input layout: the first byte chooses the code page (its value modulo 4:
// 0 1252, 1 932, 2 936, 3 949) and, with its bits of value 4 and 8, what is
// done with the rest, the text form file:
//   0  printed in the ANSI code page;
//   4  printed in UTF-8, which must be well-formed after its byte-order mark;
//   8  rewritten in UTF-8, and the result read again;
//   12 made binary, and that binary printed: a form read from a text must
//      always convert.
// The reader's own errors (the EStreamError family) are the expected
// outcome of a damaged text; anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "conversion/form_conversion.h"
#include "conversion/text_form_rewriter.h"
#include "platform/byte_stream.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "testing/counting_sink.h"

namespace {

constexpr int kCodePages[] = {1252, 932, 936, 949};

void UseCodePage(int code_page) {
  static int current = 0;
  if (code_page != current) {
    quillgate::SetCodePage(code_page);
    current = code_page;
  }
}

bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2
                             : b >= 0xE0 && b <= 0xEF               ? 3
                             : b >= 0xF0 && b <= 0xF4               ? 4
                                                                    : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  UseCodePage(kCodePages[data[0] % std::size(kCodePages)]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] & 12) {
      case 0: {
        quillgate::CountingSink output;
        quillgate::ConvertTextForm(text, output, quillgate::FormTarget::kAnsi);
        break;
      }
      case 4: {
        quillgate::MemoryStream output;
        try {
          quillgate::ConvertTextForm(text, output, quillgate::FormTarget::kUtf8);
        } catch (const quillgate::EStreamError&) {
        }
        const std::string& bytes = output.Bytes();
        if (!bytes.empty() && !IsWellFormedUtf8(std::string_view(bytes).substr(3))) std::abort();
        break;
      }
      case 8: {
        const quillgate::RewrittenText rewritten =
            quillgate::RewriteTextForm(text, quillgate::FormTarget::kUtf8);
        // What the rewrite writes is a text form again.
        std::string values;
        quillgate::ReadTextForm(rewritten.text, values);
        break;
      }
      default: {
        quillgate::MemoryStream binary;
        quillgate::ConvertTextForm(text, binary, quillgate::FormTarget::kBinary);
        quillgate::MemoryViewStream input(binary.Bytes());
        quillgate::CountingSink output;
        try {
          quillgate::ConvertBinaryFormTo(input, output, quillgate::FormTarget::kUtf8);
        } catch (const quillgate::EStreamError&) {
          std::abort();
        }
      }
    }
  } catch (const quillgate::EStreamError&) {
  } catch (const quillgate::EInvalidOp&) {
  }
  return 0;
}
