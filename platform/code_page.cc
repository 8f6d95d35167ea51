// The part of the code page services that is the same on every system: the
// code pages that can be chosen, the locale tables and the double-byte rule.
#include "platform/code_page.h"

#include <cctype>
#include <string>

namespace quillgate {
namespace {

struct LanguageCodePage {
  const char* language;
  int code_page;
};

// Searched by AnsiCodePageForLocale with a lower-cased language, so entries must be lower case.
// Chinese is missing because its territory decides, and the rows for sr and uz hold only where no
// special case there applies first.
constexpr LanguageCodePage kLanguageCodePages[] = {
    {"ja", 932},   {"ko", 949},   {"th", 874},   {"vi", 1258},  {"ar", 1256}, {"fa", 1256},
    {"ur", 1256},  {"he", 1255},  {"iw", 1255},  {"el", 1253},  {"tr", 1254}, {"az", 1254},
    {"et", 1257},  {"lv", 1257},  {"lt", 1257},  {"cs", 1250},  {"pl", 1250}, {"hu", 1250},
    {"ro", 1250},  {"hr", 1250},  {"sk", 1250},  {"sl", 1250},  {"sq", 1250}, {"bs", 1250},
    {"ru", 1251},  {"uk", 1251},  {"be", 1251},  {"bg", 1251},  {"mk", 1251}, {"sr", 1251},
    {"kk", 1251},  {"ky", 1251},  {"tt", 1251},  {"mn", 1251},  {"tg", 1251}, {"ba", 1251},
    {"uz", 1254},  {"tk", 1250},  {"ug", 1256},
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
  // The codeset and modifier go first, so that C.UTF-8 is also taken as C and gives empty parts.
  std::size_t end = name.find_first_of(".@");
  if (end != std::string_view::npos) name = name.substr(0, end);
  if (name == "C" || name == "POSIX") return parts;
  std::size_t underscore = name.find_first_of("_-");
  parts.language = std::string(name.substr(0, underscore));
  if (underscore != std::string_view::npos) parts.territory = std::string(name.substr(underscore + 1));
  // The cast keeps bytes above 0x7F from reaching tolower as negative values, which it does not
  // allow.
  for (char& c : parts.language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : parts.territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return parts;
}

}  // namespace

bool IsSupportedCodePage(int code_page) {
  for (int supported : kSupportedCodePages) {
    if (supported == code_page) return true;
  }
  return false;
}

std::string SupportedCodePagesText() {
  // The runs of consecutive numbers are told as ranges.
  std::string text;
  const std::size_t count = kSupportedCodePages.size();
  // Each pass takes one run, from i to last: 949 and 950 are a run of two and stay separate items,
  // while 1250 to 1258 becomes a range and, being the final run, follows " or ".
  for (std::size_t i = 0; i < count;) {
    std::size_t last = i;
    while (last + 1 < count && kSupportedCodePages[last + 1] == kSupportedCodePages[last] + 1) ++last;
    const bool final_item = last + 1 == count;
    if (!text.empty()) text += final_item ? " or " : ", ";
    text += std::to_string(kSupportedCodePages[i]);
    if (last > i + 1) {
      text += " to " + std::to_string(kSupportedCodePages[last]);
    } else if (last == i + 1) {
      text += (final_item ? " or " : ", ") + std::to_string(kSupportedCodePages[last]);
    }
    i = last + 1;
  }
  return text;
}

int AnsiCodePageForLocale(std::string_view locale_name) {
  LocaleParts parts = SplitLocale(locale_name);
  if (parts.language == "zh") {
    const std::string& t = parts.territory;
    return t == "TW" || t == "HK" || t == "MO" ? 950 : 936;
  }
  // The script decides where a language is written in two: Serbian in Latin
  // letters (sr_RS@latin, and sr_ME, which is Latin) is a central European
  // language, Uzbek in Cyrillic (uz_UZ@cyrillic) a Cyrillic one.
  const std::size_t at = locale_name.find('@');
  // Taken from the full name, since SplitLocale has dropped it; the comparisons below are
  // case-sensitive.
  const std::string_view modifier =
      at == std::string_view::npos ? std::string_view() : locale_name.substr(at + 1);
  // These tests must precede the table, which would give 1251 for sr and 1254 for uz.
  if (parts.language == "sr" && (modifier == "latin" || parts.territory == "ME")) return 1250;
  if (parts.language == "uz" && modifier == "cyrillic") return 1251;
  for (const auto& entry : kLanguageCodePages) {
    if (parts.language == entry.language) return entry.code_page;
  }
  return 1252;
}

LeadBytes LeadBytesForLocale(std::string_view locale_name) {
  LocaleParts parts = SplitLocale(locale_name);
  if (parts.language.empty()) return LeadBytes{};
  for (const char* western : kWesternLanguages) {
    if (parts.language == western) return LeadBytes{};
  }
  // Passes the full name, not the parts, because the modifier counts too. A language outside the
  // western list with a single-byte code page, such as ru with 1251, still ends with an empty set.
  return LeadBytesOfCodePage(AnsiCodePageForLocale(locale_name));
}

namespace {

bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // The first byte tells the length. 0x80 to 0xC1 and 0xF5 upward cannot start a character; they
    // give 0, which ends the test.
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

// Returns a reference, so the empty set is static. The other one may lie in a ThreadCodePage and
// must not be used after that is gone.
const LeadBytes& LeadBytesForFileName(std::string_view name) {
  static const LeadBytes kNone{};
  return IsWellFormedUtf8(name) ? kNone : LeadByteSet();
}

bool IsTrailByte(std::string_view s, std::size_t i, const LeadBytes& lead_bytes) {
  if (i < 2 || i > s.size() || s[i - 1] == '\0') return false;
  std::size_t run = 0;
  // Lead bytes pair up from the left, so an odd run leaves its last one waiting for this byte.
  // With 0x81 as a lead byte, in 0x81 0x81 0x41 position 2 is a trail byte (run 1) and position 3
  // is not (run 2).
  for (std::size_t j = i - 1; j >= 1 && lead_bytes[static_cast<unsigned char>(s[j - 1])]; --j) {
    ++run;
  }
  return run % 2 == 1;
}

}  // namespace quillgate
