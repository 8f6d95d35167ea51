#include "platform/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillgate {
namespace {

struct CodePageName {
  int code_page;
  const char* converter;
};

// ICU's converters for the Windows ANSI code pages.
constexpr CodePageName kConverters[] = {
    {874, "windows-874"},   {932, "windows-932"},   {936, "windows-936"},
    {949, "windows-949"},   {950, "windows-950"},   {1250, "windows-1250"},
    {1251, "windows-1251"}, {1252, "windows-1252"}, {1253, "windows-1253"},
    {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
    {1257, "windows-1257"}, {1258, "windows-1258"},
};

const char* ConverterName(int code_page) {
  for (const auto& entry : kConverters) {
    if (entry.code_page == code_page) return entry.converter;
  }
  return nullptr;
}

struct LanguageCodePage {
  const char* language;
  int code_page;
};

constexpr LanguageCodePage kLanguageCodePages[] = {
    {"ja", 932},   {"ko", 949},   {"th", 874},   {"vi", 1258},  {"ar", 1256}, {"fa", 1256},
    {"ur", 1256},  {"he", 1255},  {"iw", 1255},  {"el", 1253},  {"tr", 1254}, {"az", 1254},
    {"et", 1257},  {"lv", 1257},  {"lt", 1257},  {"cs", 1250},  {"pl", 1250}, {"hu", 1250},
    {"ro", 1250},  {"hr", 1250},  {"sk", 1250},  {"sl", 1250},  {"sq", 1250}, {"bs", 1250},
    {"ru", 1251},  {"uk", 1251},  {"be", 1251},  {"bg", 1251},  {"mk", 1251}, {"sr", 1251},
    {"kk", 1251},
};

// Languages whose strings never hold double-byte characters.
constexpr const char* kWesternLanguages[] = {"da", "de", "en", "es", "fi", "fr", "it",
                                             "nl", "nb", "nn", "no", "pt", "sv"};

struct LocaleParts {
  std::string language;
  std::string territory;
};

// "zh_TW.Big5@x" -> {"zh", "TW"}; "C" and "" -> {"", ""}.
LocaleParts SplitLocale(std::string_view name) {
  LocaleParts parts;
  std::size_t end = name.find_first_of(".@");
  if (end != std::string_view::npos) name = name.substr(0, end);
  if (name == "C" || name == "POSIX") return parts;
  std::size_t underscore = name.find_first_of("_-");
  parts.language = std::string(name.substr(0, underscore));
  if (underscore != std::string_view::npos) parts.territory = std::string(name.substr(underscore + 1));
  for (char& c : parts.language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : parts.territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return parts;
}

// Lead bytes are fixed for each code page, so they are tables in the
// program rather than questions to the converter.
constexpr LeadBytes LeadByteRanges(std::initializer_list<std::pair<int, int>> ranges) {
  LeadBytes lead{};
  for (auto [first, last] : ranges) {
    for (int b = first; b <= last; ++b) lead[static_cast<std::size_t>(b)] = true;
  }
  return lead;
}

constexpr LeadBytes kNoLeadBytes{};
constexpr LeadBytes kLeadBytes932 = LeadByteRanges({{0x81, 0x9F}, {0xE0, 0xFC}});
constexpr LeadBytes kLeadBytes936 = LeadByteRanges({{0x81, 0xFE}});  // also 949 and 950

const LeadBytes& LeadBytesTableOf(int code_page) {
  switch (code_page) {
    case 932: return kLeadBytes932;
    case 936:
    case 949:
    case 950: return kLeadBytes936;
    default: return kNoLeadBytes;
  }
}

const LeadBytes& LeadBytesTableForLocale(std::string_view locale_name) {
  LocaleParts parts = SplitLocale(locale_name);
  if (parts.language.empty()) return kNoLeadBytes;
  for (const char* western : kWesternLanguages) {
    if (parts.language == western) return kNoLeadBytes;
  }
  return LeadBytesTableOf(AnsiCodePageForLocale(locale_name));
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
const LeadBytes* g_lead_bytes = &kNoLeadBytes;

// ICU's converters keep state between calls, so each thread has its own,
// opened at its first string that is not ASCII: a run that meets none never
// loads the code page's tables.
struct ThreadConverter {
  int code_page = 0;
  ConverterPtr converter;
  SubstituteContext substitute;  // the callback's, taken after each call
};

ConverterPtr OpenRawConverter(int code_page) {
  const char* name = ConverterName(code_page);
  if (!name) throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &status));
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
  if (!ConverterName(code_page)) {
    throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  }
  g_code_page = code_page;
  g_lead_bytes = &lead_bytes;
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

bool IsSupportedCodePage(int code_page) { return ConverterName(code_page) != nullptr; }

int AnsiCodePageForLocale(std::string_view locale_name) {
  LocaleParts parts = SplitLocale(locale_name);
  if (parts.language == "zh") {
    const std::string& t = parts.territory;
    return t == "TW" || t == "HK" || t == "MO" ? 950 : 936;
  }
  for (const auto& entry : kLanguageCodePages) {
    if (parts.language == entry.language) return entry.code_page;
  }
  return 1252;
}

LeadBytes LeadBytesOfCodePage(int code_page) { return LeadBytesTableOf(code_page); }

LeadBytes LeadBytesForLocale(std::string_view locale_name) {
  return LeadBytesTableForLocale(locale_name);
}

void InitCodePageFromEnvironment() {
  std::string locale = LocaleNameFromEnvironment();
  Install(AnsiCodePageForLocale(locale), LeadBytesTableForLocale(locale));
}

void SetCodePage(int code_page) { Install(code_page, LeadBytesTableOf(code_page)); }

namespace {

bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                                               : b >= 0xF0 && b <= 0xF4 ? 4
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

const LeadBytes& LeadBytesForFileName(std::string_view name) {
  static const LeadBytes kNone{};
  return IsWellFormedUtf8(name) ? kNone : LeadByteSet();
}

int AnsiCodePage() { return g_code_page; }

const LeadBytes& LeadByteSet() { return *g_lead_bytes; }

std::string WideToAnsi(const char16_t* units, std::ptrdiff_t count, std::size_t* lost_characters) {
  std::string result;
  if (count <= 0) return result;
  // Every unit takes at most two bytes in a single- or double-byte code page.
  result.resize(static_cast<std::size_t>(count) * 2);
  std::size_t written = 0;
  std::ptrdiff_t i = 0;
  while (i < count) {
    // ASCII is the same in every Windows ANSI code page. ICU's tables for some
    // of them swap control characters (0x1A, 0x1C, 0x7F), so it never sees
    // ASCII.
    while (i < count && units[i] < 0x80) result[written++] = static_cast<char>(units[i++]);
    std::ptrdiff_t run = i;
    while (i < count && units[i] >= 0x80) ++i;
    if (i == run) break;

    ThreadConverter& state = ConverterOfThisThread();
    UErrorCode status = U_ZERO_ERROR;
    state.substitute.lost = 0;
    std::size_t room = result.size() - written;
    int32_t n = ucnv_fromUChars(state.converter.get(), result.data() + written,
                                static_cast<int32_t>(std::min<std::size_t>(room, INT32_MAX)),
                                reinterpret_cast<const UChar*>(units + run),
                                static_cast<int32_t>(i - run), &status);
    ucnv_reset(state.converter.get());
    if (U_FAILURE(status)) return std::string();
    written += static_cast<std::size_t>(n);
    if (lost_characters) *lost_characters += state.substitute.lost;
  }
  result.resize(written);
  return result;
}

bool IsTrailByte(std::string_view s, std::size_t i, const LeadBytes& lead_bytes) {
  if (i < 2 || i > s.size() || s[i - 1] == '\0') return false;
  std::size_t run = 0;
  for (std::size_t j = i - 1; j >= 1 && lead_bytes[static_cast<unsigned char>(s[j - 1])]; --j) {
    ++run;
  }
  return run % 2 == 1;
}

}  // namespace quillgate
