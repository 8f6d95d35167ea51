// The code page services on Linux: ICU's converters for the Windows ANSI
// code pages, with the closest fits that the system's own conversion gives.
#include "platform/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillgate {
namespace {

// ICU's converters for the Windows ANSI code pages: "windows-" and the
// number.
std::string ConverterName(int code_page) {
  if (!IsSupportedCodePage(code_page)) return {};
  return "windows-" + std::to_string(code_page);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// What the conversion callback needs: the counter of changed characters and
// a second converter of the same code page with closest-fit mappings on.
struct SubstituteContext {
  std::size_t lost = 0;
  ConverterPtr closest_fit;
};

// The main converter runs without closest-fit mappings, so that every
// character the code page lacks comes here: its closest fit is written when
// there is one, "?" otherwise, and either way it counts as changed, since
// the original character never comes back from the text.
void CountingSubstitute(const void* context, UConverterFromUnicodeArgs* args,
                        const UChar* code_units, int32_t length, UChar32 code_point,
                        UConverterCallbackReason reason, UErrorCode* error) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) {
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, code_units, length, code_point, reason, error);
    return;
  }
  auto* state = static_cast<SubstituteContext*>(const_cast<void*>(context));
  ++state->lost;
  if (reason == UCNV_UNASSIGNED && state->closest_fit) {
    char bytes[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(state->closest_fit.get(), bytes, sizeof bytes, code_units, length,
                                &status);
    ucnv_reset(state->closest_fit.get());
    if (U_SUCCESS(status) && n > 0) {
      *error = U_ZERO_ERROR;
      ucnv_cbFromUWriteBytes(args, bytes, n, 0, error);
      return;
    }
  }
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, code_units, length, code_point, reason, error);
}

// The process's choice, made before any conversion runs and only read while
// conversions run, on any thread.
int g_code_page = 1252;
LeadBytes g_lead_bytes{};

// ICU's converters keep state between calls, so each thread has its own,
// opened at its first string that is not ASCII: a run that meets none never
// loads the code page's tables.
struct ThreadConverter {
  int code_page = 0;
  ConverterPtr converter;
  SubstituteContext substitute;  // the callback's, taken after each call
};

ConverterPtr OpenRawConverter(int code_page) {
  const std::string name = ConverterName(code_page);
  if (name.empty()) throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !converter) {
    throw std::runtime_error("no converter for code page " + std::to_string(code_page));
  }
  return converter;
}

// The converter of `code_page` with its closest-fit companion; the callback
// that joins them is set on the main one.
ConverterPtr OpenConverter(int code_page, SubstituteContext& context) {
  ConverterPtr converter = OpenRawConverter(code_page);
  ConverterPtr closest_fit = OpenRawConverter(code_page);
  UErrorCode status = U_ZERO_ERROR;
  // Closest-fit mappings as the system's conversion gives them, asked for one
  // character at a time by the callback; nothing else is substituted there.
  ucnv_setFallback(closest_fit.get(), true);
  ucnv_setFromUCallBack(closest_fit.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  ucnv_setFallback(converter.get(), false);
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  ucnv_setFromUCallBack(converter.get(), CountingSubstitute, &context, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("cannot set up the converter");
  context.closest_fit = std::move(closest_fit);
  return converter;
}

// This thread's converter for the process's code page.
ThreadConverter& ConverterOfThisThread() {
  thread_local ThreadConverter state;
  if (!state.converter || state.code_page != g_code_page) {
    state.converter.reset();
    state.converter = OpenConverter(g_code_page, state.substitute);
    state.code_page = g_code_page;
  }
  return state;
}

void Install(int code_page, const LeadBytes& lead_bytes) {
  if (!IsSupportedCodePage(code_page)) {
    throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  }
  g_code_page = code_page;
  g_lead_bytes = lead_bytes;
}

// The locale name in force: the first non-empty of LC_ALL, LC_CTYPE, LANG.
std::string LocaleNameFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "";
}

}  // namespace

LeadBytes LeadBytesOfCodePage(int code_page) {
  LeadBytes lead{};
  auto add = [&lead](int first, int last) {
    for (int b = first; b <= last; ++b) lead[static_cast<std::size_t>(b)] = true;
  };
  switch (code_page) {
    case 932:
      add(0x81, 0x9F);
      add(0xE0, 0xFC);
      break;
    case 936:
    case 949:
    case 950:
      add(0x81, 0xFE);
      break;
    default:
      break;
  }
  return lead;
}

void InitCodePageFromEnvironment() {
  std::string locale = LocaleNameFromEnvironment();
  Install(AnsiCodePageForLocale(locale), LeadBytesForLocale(locale));
}

void SetCodePage(int code_page) { Install(code_page, LeadBytesOfCodePage(code_page)); }

int AnsiCodePage() { return g_code_page; }

const LeadBytes& LeadByteSet() { return g_lead_bytes; }

namespace {

// The bytes of the characters of the Basic Multilingual Plane met so far
// in the code page in force, in one flat table filled 256 characters at a
// time: ICU's conversion costs more per character than anything else in a
// string of Chinese or Japanese text, and a form repeats its characters. A
// block is filled one character at a time through the converter, with its
// count of changed characters, which is exactly what a longer run gives, as
// these code pages convert each character on its own. Surrogates are never
// cached.
class WideCharacterCache {
 public:
  struct Entry {
    std::uint8_t length;  // 1 or 2 bytes; 0 when ICU must see the character
    std::uint8_t lost;    // 1 when it is not the character itself
    char bytes[2];
  };

  // The entries for the code page in force, a block filled where `filled`
  // says so.
  void Use(int code_page) {
    if (!entries_) entries_ = std::make_unique<Entry[]>(kUnits);
    if (code_page_ != code_page) {
      filled_.fill(false);
      code_page_ = code_page;
    }
  }
  const Entry* Entries() const { return entries_.get(); }
  const bool* Filled() const { return filled_.data(); }

  void Fill(ThreadConverter& state, unsigned block) {
    for (unsigned k = 0; k < 256; ++k) {
      const auto unit = static_cast<UChar>(block << 8 | k);
      Entry& entry = entries_[unit];
      entry = Entry{0, 0, {0, 0}};
      if (unit < 0x80) {
        // ASCII is the same in every Windows ANSI code page. ICU's tables
        // for some of them swap control characters (0x1A, 0x1C, 0x7F), so
        // it never sees ASCII.
        entry = Entry{1, 0, {static_cast<char>(unit), 0}};
        continue;
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      char bytes[8];
      UErrorCode status = U_ZERO_ERROR;
      state.substitute.lost = 0;
      int32_t n = ucnv_fromUChars(state.converter.get(), bytes, sizeof bytes, &unit, 1, &status);
      ucnv_reset(state.converter.get());
      if (U_FAILURE(status) || n < 1 || n > 2) continue;
      entry = Entry{static_cast<std::uint8_t>(n), state.substitute.lost != 0, {bytes[0], bytes[1]}};
    }
    filled_[block] = true;
  }

 private:
  static constexpr std::size_t kUnits = 0x10000;

  int code_page_ = 0;
  std::unique_ptr<Entry[]> entries_;
  std::array<bool, 256> filled_{};
};

// What ConvertCachedRun did: units read, the end of the bytes written, and
// the characters the code page could not hold.
struct CachedRun {
  std::ptrdiff_t units;
  std::size_t written;
  std::size_t lost;
};

// Converts units from the cache up to the first whose block is not filled
// or whose entry is empty. On its own, so that its counts stay in
// registers: written through a char pointer, they were kept in memory and
// each unit waited for the last one's store.
CachedRun ConvertCachedRun(const char16_t* units, std::ptrdiff_t count,
                           const WideCharacterCache::Entry* entries, const bool* filled, char* out,
                           std::size_t written) {
  std::size_t lost = 0;
  std::ptrdiff_t i = 0;
  for (; i < count; ++i) {
    const char16_t unit = units[i];
    if (!filled[unit >> 8]) break;
    const WideCharacterCache::Entry entry = entries[unit];
    if (entry.length == 0) break;
    std::memcpy(out + written, entry.bytes, 2);
    written += entry.length;
    lost += entry.lost;
  }
  return {i, written, lost};
}

}  // namespace

std::string WideToAnsi(const char16_t* units, std::ptrdiff_t count, std::size_t* lost_characters) {
  std::string result;
  WideToAnsi(units, count, result, lost_characters);
  return result;
}

void WideToAnsi(const char16_t* units, std::ptrdiff_t count, std::string& out,
                std::size_t* lost_characters) {
  if (count <= 0) {
    out.clear();
    return;
  }
  // Every unit takes at most two bytes in a single- or double-byte code
  // page. Growing only: what is there is overwritten, not cleared first.
  if (out.size() < static_cast<std::size_t>(count) * 2) out.resize(static_cast<std::size_t>(count) * 2);
  thread_local WideCharacterCache cache;
  cache.Use(g_code_page);
  const WideCharacterCache::Entry* entries = cache.Entries();
  const bool* filled = cache.Filled();
  char* bytes = out.data();
  std::size_t written = 0;
  std::size_t lost = 0;
  std::ptrdiff_t i = 0;
  while (i < count) {
    // One table entry per unit, ASCII included, and no test that goes
    // either way with the text: mixed Latin and Chinese costs what either
    // does alone.
    const CachedRun run = ConvertCachedRun(units + i, count - i, entries, filled, bytes, written);
    i += run.units;
    written = run.written;
    lost += run.lost;
    if (i == count) break;
    if (!filled[units[i] >> 8]) {
      cache.Fill(ConverterOfThisThread(), units[i] >> 8);
      continue;
    }
    // Surrogates and what the table cannot hold: ICU converts the run.
    const std::ptrdiff_t first = i;
    while (i < count && units[i] >= 0x80 &&
           (!filled[units[i] >> 8] || entries[units[i]].length == 0)) {
      ++i;
    }
    ThreadConverter& state = ConverterOfThisThread();
    UErrorCode status = U_ZERO_ERROR;
    state.substitute.lost = 0;
    std::size_t room = out.size() - written;
    int32_t n = ucnv_fromUChars(state.converter.get(), bytes + written,
                                static_cast<int32_t>(std::min<std::size_t>(room, INT32_MAX)),
                                reinterpret_cast<const UChar*>(units + first),
                                static_cast<int32_t>(i - first), &status);
    ucnv_reset(state.converter.get());
    if (U_FAILURE(status)) {
      out.clear();
      return;
    }
    written += static_cast<std::size_t>(n);
    lost += state.substitute.lost;
  }
  if (lost_characters) *lost_characters += lost;
  out.resize(written);
}

}  // namespace quillgate
