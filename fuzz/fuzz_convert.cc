// libFuzzer target: ConvertBinaryForm over arbitrary bytes.
//
// Input layout: the first byte chooses the code page (its value modulo 4:
// 0 1252, 1 932, 2 936, 3 949: those of the reference corpus), the rest is
// the binary form file, resource header first. A reproducer is thus a form
// file with one byte in front of it.
//
// The converter's own errors (the EStreamError family and EInvalidOp) are
// the expected outcome of a damaged file. Anything else -- another
// exception, a crash, a sanitizer report, memory beyond libFuzzer's limit,
// or a decimal separator not put back -- is a finding.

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
  quillgate::CountingSink output;
  quillgate::ConversionStats stats;
  try {
    quillgate::ConvertBinaryForm(input, output, &stats);
  } catch (const quillgate::EStreamError&) {
  } catch (const quillgate::EInvalidOp&) {
  }
  if (quillgate::DecimalSeparator() != kLocaleSeparator) std::abort();
  return 0;
}
