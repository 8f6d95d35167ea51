// The ANSI code page that strings are written in, and its lead bytes.
//
// The code page is chosen once per process (from the locale environment at
// start-up, or by an explicit choice such as a --codepage option) before any
// conversion runs. Conversions may then run on several threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillgate {

using LeadBytes = std::array<bool, 256>;

// The code pages that can be chosen: the Windows ANSI code pages, the
// double-byte ones (874 is single-byte) first.
inline constexpr std::array<int, 14> kSupportedCodePages = {
    874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
bool IsSupportedCodePage(int code_page);
// The list for a message: "874, 932, 936, 949, 950 or 1250 to 1258".
std::string SupportedCodePagesText();

// The default ANSI code page of a locale name such as "ja_JP.UTF-8":
// zh_CN -> 936, ja -> 932, ru -> 1251, "C" -> 1252.
int AnsiCodePageForLocale(std::string_view locale_name);

// The lead bytes of a code page as its converter reports them
// (932: 0x81-0x9F and 0xE0-0xFC; 936, 949, 950: 0x81-0xFE; others none).
LeadBytes LeadBytesOfCodePage(int code_page);

// LeadByteSet for a locale: empty for the western primary languages (and for
// C/POSIX/unset), otherwise the lead bytes of the locale's code page.
LeadBytes LeadBytesForLocale(std::string_view locale_name);

// Fixes the process's code page and lead bytes from the locale environment.
void InitCodePageFromEnvironment();
// Replaces both the code page and the lead bytes with those of `code_page`.
// Raises std::invalid_argument for a code page that cannot be chosen.
void SetCodePage(int code_page);

int AnsiCodePage();
const LeadBytes& LeadByteSet();

// While it lives, the calling thread converts as if `code_page` (with its
// own lead bytes) were the process's: AnsiCodePage, LeadByteSet, WideToAnsi
// and AnsiToUtf8 made meanwhile answer for it there, and for no other
// thread. A text that a run in another code page wrote can so be told from
// its backup (files/interrupted_update.h). Raises std::invalid_argument for
// a code page that cannot be chosen. One at a time per thread; nested ones
// give way to the one made before them when they go.
class ThreadCodePage {
 public:
  explicit ThreadCodePage(int code_page);
  ~ThreadCodePage();
  ThreadCodePage(const ThreadCodePage&) = delete;
  ThreadCodePage& operator=(const ThreadCodePage&) = delete;

  struct State;  // the platform's

 private:
  State* state_;
  State* before_;
};

// True when position i (1-based, 1..L+1) of s holds the second byte of a
// double-byte character: an odd run of lead bytes stands right before it.
bool IsTrailByte(std::string_view s, std::size_t i, const LeadBytes& lead_bytes = LeadByteSet());

// The lead bytes that apply to a file name. Names on Linux are normally
// UTF-8, where no ASCII byte is ever part of a longer character, so reading
// them with an ANSI code page's lead bytes would hide the "." of names such
// as "設定.dfm". Only a name that is not well-formed UTF-8, one written in a
// double-byte ANSI code page, is read with LeadByteSet.
const LeadBytes& LeadBytesForFileName(std::string_view name);

// UTF-16 code units to bytes in the process's ANSI code page, as the
// system's own conversion writes them (on Linux, from tables made from it).
// Characters that the code page lacks become their closest fit, else "?";
// each of them, closest fit or "?", adds one to *lost_characters when it
// is given, since the original never comes back from the text. A character
// beyond U+FFFF is one "?" per unit of its surrogate pair and one lost
// character; a lone surrogate is "?" and one lost.
//   1252: u"\u00E9\u0100\u4E2D" -> "\xE9" "A?", 2 lost
std::string WideToAnsi(const char16_t* units, std::ptrdiff_t count,
                       std::size_t* lost_characters = nullptr);
// The same into `out`, whose memory is reused from one string to the next.
void WideToAnsi(const char16_t* units, std::ptrdiff_t count, std::string& out,
                std::size_t* lost_characters = nullptr);

}  // namespace quillgate
