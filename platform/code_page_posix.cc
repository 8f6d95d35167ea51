// The code page services on Linux: the system's conversion into the
// Windows ANSI code pages, as constant tables made from it (see
// platform/code_page_tables.h), so that both builds write the same bytes.
#include "platform/code_page.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/code_page_tables.h"

namespace quillgate {
namespace {

// The process's choice, made before any conversion runs and only read while
// conversions run, on any thread.
int g_code_page = 1252;
const WideTable* g_wide_table = WideTableOf(1252);
LeadBytes g_lead_bytes{};

}  // namespace

struct ThreadCodePage::State {
  int code_page;
  const WideTable* table;
  LeadBytes lead_bytes;
};

namespace {

// The calling thread's ThreadCodePage, if any.
thread_local ThreadCodePage::State* t_code_page = nullptr;

void Install(int code_page, const LeadBytes& lead_bytes) {
  const WideTable* table = IsSupportedCodePage(code_page) ? WideTableOf(code_page) : nullptr;
  if (!table) throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  g_code_page = code_page;
  g_wide_table = table;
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

int AnsiCodePage() { return t_code_page ? t_code_page->code_page : g_code_page; }

const LeadBytes& LeadByteSet() { return t_code_page ? t_code_page->lead_bytes : g_lead_bytes; }

ThreadCodePage::ThreadCodePage(int code_page) : state_(nullptr), before_(t_code_page) {
  const WideTable* table = IsSupportedCodePage(code_page) ? WideTableOf(code_page) : nullptr;
  if (!table) throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  state_ = new State{code_page, table, LeadBytesOfCodePage(code_page)};
  t_code_page = state_;
}

ThreadCodePage::~ThreadCodePage() {
  t_code_page = before_;
  delete state_;
}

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
  const auto units_count = static_cast<std::size_t>(count);
  if (out.size() < units_count * 2) out.resize(units_count * 2);
  std::size_t lost = 0;
  const WideTable& table = t_code_page ? *t_code_page->table : *g_wide_table;
  const std::size_t written = WideToAnsiByTable(table, units, units_count, out.data(), lost);
  if (lost_characters) *lost_characters += lost;
  out.resize(written);
}

}  // namespace quillgate
