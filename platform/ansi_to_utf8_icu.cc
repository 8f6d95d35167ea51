// Decoding the ANSI code page on Linux: ICU's converter of the code page.
#include <unicode/ucnv.h>

#include <stdexcept>
#include <string>

#include "platform/ansi_to_utf8.h"

namespace quillgate {

struct AnsiToUtf8::Converter {
  UConverter* handle = nullptr;
  ~Converter() {
    // Null when ucnv_open failed: the constructor's throw still destroys converter_.
    if (handle) ucnv_close(handle);
  }
};

AnsiToUtf8::AnsiToUtf8()
    : converter_(std::make_unique<Converter>()), lead_bytes_(LeadBytesOfCodePage(AnsiCodePage())) {
  const std::string name = "windows-" + std::to_string(AnsiCodePage());
  UErrorCode status = U_ZERO_ERROR;
  converter_->handle = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) throw std::runtime_error("no converter for code page " + name);
}

// Defined here because unique_ptr can delete a Converter only where the type is complete.
AnsiToUtf8::~AnsiToUtf8() = default;

bool AnsiToUtf8::DecodeRun(std::string_view run) {
  // One unit per byte, plus one for the terminator ICU adds: in 932 the run 82 A0 gets three units
  // and uses one.
  units_.resize(run.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(converter_->handle, reinterpret_cast<UChar*>(units_.data()),
                                  static_cast<int32_t>(units_.size()), run.data(),
                                  static_cast<int32_t>(run.size()), &status);
  // units_ keeps its oversized length here; callers append one U+FFFD for the whole run instead.
  if (U_FAILURE(status)) return false;
  units_.resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace quillgate
