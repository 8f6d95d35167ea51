/*
 * Finds, in text fed piece by piece, a character set property whose code page differs from
 * code_page_. Feed rebuilds lines across pieces and hands them to TakeLine, which picks out a
 * property named Charset and resolves its value through CodePageOfCharset. The first difference
 * stays in mismatch_, and Feed then ignores further text. A line is examined only once its newline
 * has arrived.
 */
#include "conversion/form_charset.h"

#include <algorithm>
#include <charconv>

namespace quillgate {
namespace {

// The names in place rather than pointed to: the table stays read-only,
// with no address to fix at load time.
struct CharsetEntry {
  // Sized for the longest name, CHINESEBIG5_CHARSET: 19 characters and the terminator that the
  // comparison as a string_view relies on.
  char name[20];
  int number;
  int code_page;  // 0: none
};

constexpr CharsetEntry kCharsets[] = {
    {"ANSI_CHARSET", 0, 0},          {"DEFAULT_CHARSET", 1, 0},      {"SYMBOL_CHARSET", 2, 0},
    {"MAC_CHARSET", 77, 0},          {"SHIFTJIS_CHARSET", 128, 932}, {"HANGEUL_CHARSET", 129, 949},
    {"JOHAB_CHARSET", 130, 0},       {"GB2312_CHARSET", 134, 936},   {"CHINESEBIG5_CHARSET", 136, 950},
    {"GREEK_CHARSET", 161, 1253},    {"TURKISH_CHARSET", 162, 1254}, {"VIETNAMESE_CHARSET", 163, 1258},
    {"HEBREW_CHARSET", 177, 1255},   {"ARABIC_CHARSET", 178, 1256},  {"BALTIC_CHARSET", 186, 1257},
    {"RUSSIAN_CHARSET", 204, 1251},  {"THAI_CHARSET", 222, 874},     {"EASTEUROPE_CHARSET", 238, 1250},
    {"OEM_CHARSET", 255, 0},
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<int> CodePageOfCharset(std::string_view value) {
  int number = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole value must be digits to count as a number: "134" finds 936, while "134x" is compared
  // as a name and finds nothing.
  const bool numeric = error == std::errc() && end == value.data() + value.size();
  for (const CharsetEntry& entry : kCharsets) {
    if (numeric ? number == entry.number : EqualIgnoringCase(value, entry.name)) {
      // A listed character set without a code page gives the same answer as an unknown one, so
      // neither can cause a mismatch.
      if (entry.code_page == 0) return std::nullopt;
      return entry.code_page;
    }
  }
  return std::nullopt;
}

void CharsetWatch::Feed(std::string_view text) {
  if (mismatch_) return;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // A line longer than any property of a character set is no such line.
      if (line_.size() < 256) line_.append(text.substr(start, 256 - line_.size()));
      return;
    }
    // A line lying whole within one piece is viewed in place; line_ holds only what earlier pieces
    // began.
    if (line_.empty()) {
      TakeLine(text.substr(start, end - start));
    } else {
      if (line_.size() < 256) line_.append(text.substr(start, std::min<std::size_t>(end - start, 256)));
      TakeLine(line_);
      line_.clear();
    }
    if (mismatch_) return;
    start = end + 1;
  }
}

void CharsetWatch::TakeLine(std::string_view line) {
  // "  Font.Charset = GB2312_CHARSET\r"
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  const std::size_t equals = line.find(" = ");
  if (equals == std::string_view::npos) return;
  std::string_view property = line.substr(0, equals);
  while (!property.empty() && property.front() == ' ') property.remove_prefix(1);
  constexpr std::string_view kCharset = "Charset";
  // The size test comes first, since the subtraction after it would wrap around for a shorter
  // name.
  if (property.size() < kCharset.size() ||
      !EqualIgnoringCase(property.substr(property.size() - kCharset.size()), kCharset)) {
    return;
  }
  // "Charset" and "Font.Charset" pass, "FontCharset" does not.
  if (property.size() > kCharset.size() && property[property.size() - kCharset.size() - 1] != '.') {
    return;
  }
  // A name, not a piece of a string that happens to read so.
  for (char c : property) {
    const bool name_character = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!name_character) return;
  }
  const std::string_view value = line.substr(equals + 3);
  const std::optional<int> code_page = CodePageOfCharset(value);
  if (code_page && *code_page != code_page_) {
    // Property and value are copied because both view line_ or the caller's text, which do not
    // outlast the call.
    mismatch_ = FormCharset{std::string(property), std::string(value), *code_page};
  }
}

std::string CharsetText(const FormCharset& charset) {
  return "its " + charset.property + " is " + charset.value + ", made for code page " +
         std::to_string(charset.code_page);
}

}  // namespace quillgate
