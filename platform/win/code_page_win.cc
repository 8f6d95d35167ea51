// The code page services on Windows: the system's own conversion, closest
// fits and all, and the lead bytes the system reports.
#include "platform/code_page.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <stdexcept>
#include <string>

namespace quillgate {
namespace {

struct CodePageState {
  int code_page = 1252;
  LeadBytes lead_bytes{};
};

// The calling thread's ThreadCodePage, if any.
thread_local CodePageState* t_code_page = nullptr;

// The process's choice.
CodePageState& ProcessState() {
  static CodePageState state;
  return state;
}

// The choice that the calling thread converts in.
CodePageState& State() { return t_code_page ? *t_code_page : ProcessState(); }

// Languages whose strings never hold double-byte characters, as primary
// language identifiers: neutral, Danish, German, English, Spanish, Finnish,
// French, Italian, Dutch, Norwegian, Portuguese, Swedish.
constexpr WORD kWesternLanguages[] = {0, 6, 7, 9, 10, 11, 12, 16, 19, 20, 22, 29};

// The lead bytes of the user's locale: none for the western languages,
// otherwise those of the ANSI code page the locale names.
LeadBytes LeadBytesOfUserLocale() {
  const LCID locale = GetThreadLocale();
  const WORD language = PRIMARYLANGID(LANGIDFROMLCID(locale));
  for (WORD western : kWesternLanguages) {
    if (language == western) return LeadBytes{};
  }
  wchar_t number[8] = {};
  int code_page = 0;
  if (GetLocaleInfoW(locale, LOCALE_IDEFAULTANSICODEPAGE, number, 8) > 0) {
    code_page = static_cast<int>(std::wcstol(number, nullptr, 10));
  }
  return LeadBytesOfCodePage(code_page > 0 ? code_page : static_cast<int>(GetACP()));
}

// Whether `units` come back unchanged from `bytes` in `code_page`.
bool RoundTrips(UINT code_page, const char* bytes, int byte_count, const wchar_t* units,
                int unit_count) {
  if (byte_count == 0) return unit_count == 0;
  wchar_t back[8];
  std::wstring long_back;
  wchar_t* target = back;
  if (unit_count > 8) {
    long_back.resize(static_cast<std::size_t>(unit_count));
    target = long_back.data();
  }
  const int n = MultiByteToWideChar(code_page, 0, bytes, byte_count, target, unit_count);
  return n == unit_count && std::wmemcmp(target, units, static_cast<std::size_t>(n)) == 0;
}

// The characters of `units` that the conversion into `code_page` changed:
// each one is converted alone and must come back as it was. Surrogate pairs
// count as one character.
std::size_t CountChanged(UINT code_page, const wchar_t* units, int count) {
  std::size_t changed = 0;
  for (int i = 0; i < count;) {
    int length = 1;
    if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      length = 2;
    }
    char bytes[8];
    const int n =
        WideCharToMultiByte(code_page, 0, units + i, length, bytes, sizeof bytes, nullptr, nullptr);
    if (!RoundTrips(code_page, bytes, n, units + i, length)) ++changed;
    i += length;
  }
  return changed;
}

}  // namespace

LeadBytes LeadBytesOfCodePage(int code_page) {
  LeadBytes lead{};
  CPINFO info;
  if (!GetCPInfo(static_cast<UINT>(code_page), &info)) return lead;
  for (int pair = 0; pair + 1 < MAX_LEADBYTES; pair += 2) {
    const BYTE first = info.LeadByte[pair];
    const BYTE last = info.LeadByte[pair + 1];
    if (first == 0 && last == 0) break;
    for (int b = first; b <= last; ++b) lead[static_cast<std::size_t>(b)] = true;
  }
  return lead;
}

void InitCodePageFromEnvironment() {
  CodePageState& state = ProcessState();
  // The system's ANSI code page, unless it is one that strings cannot be
  // written in (the UTF-8 one, say), where the western one stands in and
  // every character it lacks is reported as lost.
  const int system = static_cast<int>(GetACP());
  state.code_page = IsSupportedCodePage(system) ? system : 1252;
  state.lead_bytes = LeadBytesOfUserLocale();
}

void SetCodePage(int code_page) {
  if (!IsSupportedCodePage(code_page)) {
    throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  }
  CodePageState& state = ProcessState();
  state.code_page = code_page;
  state.lead_bytes = LeadBytesOfCodePage(code_page);
}

struct ThreadCodePage::State : CodePageState {};

ThreadCodePage::ThreadCodePage(int code_page) : state_(nullptr), before_(nullptr) {
  if (!IsSupportedCodePage(code_page)) {
    throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  }
  state_ = new State;
  state_->code_page = code_page;
  state_->lead_bytes = LeadBytesOfCodePage(code_page);
  before_ = static_cast<State*>(t_code_page);
  t_code_page = state_;
}

ThreadCodePage::~ThreadCodePage() {
  t_code_page = before_;
  delete state_;
}

int AnsiCodePage() { return State().code_page; }

const LeadBytes& LeadByteSet() { return State().lead_bytes; }

std::string WideToAnsi(const char16_t* units, std::ptrdiff_t count, std::size_t* lost_characters) {
  std::string result;
  if (count <= 0 || count > INT32_MAX / 2) return result;
  const UINT code_page = static_cast<UINT>(State().code_page);
  const auto* wide = reinterpret_cast<const wchar_t*>(units);
  const int unit_count = static_cast<int>(count);
  // Every unit takes at most two bytes in a single- or double-byte code page.
  result.resize(static_cast<std::size_t>(count) * 2);
  // No flags and no default character: the system's closest fit, else its
  // "?".
  const int n = WideCharToMultiByte(code_page, 0, wide, unit_count, result.data(),
                                    static_cast<int>(result.size()), nullptr, nullptr);
  if (n <= 0) return std::string();
  result.resize(static_cast<std::size_t>(n));
  if (lost_characters != nullptr && !RoundTrips(code_page, result.data(), n, wide, unit_count)) {
    *lost_characters += CountChanged(code_page, wide, unit_count);
  }
  return result;
}

void WideToAnsi(const char16_t* units, std::ptrdiff_t count, std::string& out,
                std::size_t* lost_characters) {
  out = WideToAnsi(units, count, lost_characters);
}

}  // namespace quillgate
