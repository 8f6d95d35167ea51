// Decoding the ANSI code page on Windows: the system's own conversion.
#include "platform/ansi_to_utf8.h"

#include "platform/win/wide_text.h"

namespace quillgate {

struct AnsiToUtf8::Converter {
  UINT code_page = CP_ACP;
};

// Code page and lead bytes are both fixed here, so a later SetCodePage leaves this converter
// unchanged.
AnsiToUtf8::AnsiToUtf8()
    : converter_(std::make_unique<Converter>()), lead_bytes_(LeadBytesOfCodePage(AnsiCodePage())) {
  converter_->code_page = static_cast<UINT>(AnsiCodePage());
}

// Defaulted here, where Converter is complete, as the unique_ptr's deleter needs.
AnsiToUtf8::~AnsiToUtf8() = default;

bool AnsiToUtf8::DecodeRun(std::string_view run) {
  units_.resize(run.size() + 1);
  const int n = MultiByteToWideChar(converter_->code_page, 0, run.data(), static_cast<int>(run.size()),
                                    reinterpret_cast<wchar_t*>(units_.data()),
                                    static_cast<int>(units_.size()));
  // An empty run gives false too: the call rejects length 0.
  if (n <= 0) return false;
  units_.resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace quillgate
