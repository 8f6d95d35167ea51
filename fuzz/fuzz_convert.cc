// libFuzzer target: ConvertBinaryForm over arbitrary bytes.
//
// Input layout: the first byte chooses the code page (its value modulo 4:
// 0 1252, 1 932, 2 936, 3 949: those of the reference corpus) and, with its
// bit of value 4, the UTF-8 view instead of the code page; the rest is the
// binary form file, resource header first. A reproducer is thus a form file
// with one byte in front of it.
//
// The converter's own errors (the EStreamError family and EInvalidOp) are
// the expected outcome of a damaged file. Anything else -- another
// exception, a crash, a sanitizer report, memory beyond libFuzzer's limit,
// a decimal separator not put back, or a UTF-8 view that is not well-formed
// UTF-8 (a character cut at a line break, say) -- is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "conversion/text_form_writer.h"
#include "platform/byte_stream.h"
#include "platform/code_page.h"
#include "platform/decimal_separator.h"
#include "platform/errors.h"
#include "testing/counting_sink.h"

namespace {

constexpr int kCodePages[] = {1252, 932, 936, 949};
// Not '.': a conversion that fails to put the separator back shows.
constexpr char kLocaleSeparator = ',';

// Well-formed UTF-8, surrogates and overlong forms excluded.
bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2
                             : b >= 0xE0 && b <= 0xEF               ? 3
                             : b >= 0xF0 && b <= 0xF4               ? 4
                                                                    : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = code << 6 | (c & 0x3F);
    }
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

void UseCodePage(int code_page) {
  static int current = 0;
  if (code_page != current) {
    quillgate::SetCodePage(code_page);
    current = code_page;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  UseCodePage(kCodePages[data[0] % std::size(kCodePages)]);
  quillgate::SetDecimalSeparator(kLocaleSeparator);

  std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  quillgate::MemoryViewStream input(file);
  quillgate::ConversionStats stats;
  if ((data[0] & 4) == 0) {
    quillgate::CountingSink output;
    try {
      quillgate::ConvertBinaryForm(input, output, &stats);
    } catch (const quillgate::EStreamError&) {
    } catch (const quillgate::EInvalidOp&) {
    }
  } else {
    quillgate::MemoryStream output;
    try {
      quillgate::ConvertBinaryForm(input, output, &stats, quillgate::TextEncoding::kUtf8);
    } catch (const quillgate::EStreamError&) {
    } catch (const quillgate::EInvalidOp&) {
    }
    if (!IsWellFormedUtf8(output.Bytes())) std::abort();
  }
  if (quillgate::DecimalSeparator() != kLocaleSeparator) std::abort();
  return 0;
}
