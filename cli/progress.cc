#include "cli/progress.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "platform/escaped_name.h"
#include "platform/process.h"

namespace quillgate::cli {

Progress::Progress() : shown_(IsTerminal(kStandardError)) {}

Progress::~Progress() { Clear(); }

namespace {

// How many columns a terminal gives the character whose UTF-8 begins at
// `bytes`: two for the wide characters of Chinese, Japanese and Korean,
// one for the rest.
std::size_t Columns(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  char32_t c = 0;
  if (bytes.size() >= 3 && (byte(0) & 0xF0) == 0xE0) {
    c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  } else if (bytes.size() >= 4 && (byte(0) & 0xF8) == 0xF0) {
    return 2;  // beyond U+FFFF: mostly CJK ideographs and emoji
  } else {
    return 1;
  }
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6);
  return wide ? 2 : 1;
}

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string ShownName(const std::string& file, std::size_t room) {
  // One line that the next rewrite can clear: a control character, a line
  // feed in a name above all, shows escaped, as in every other line.
  const std::string shown = EscapedName(file);
  // The characters that fit, counted from the end, whole.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (!IsContinuation(shown[i])) starts.push_back(i);
  }
  std::size_t columns = 0;
  for (std::size_t start : starts) columns += Columns(std::string_view(shown).substr(start));
  if (columns <= room) return shown;
  const std::size_t keep = room > 3 ? room - 3 : 0;
  std::size_t used = 0;
  std::size_t from = shown.size();
  for (std::size_t k = starts.size(); k-- > 0;) {
    const std::size_t width = Columns(std::string_view(shown).substr(starts[k]));
    if (used + width > keep) break;
    used += width;
    from = starts[k];
  }
  return "..." + shown.substr(from);
}

void Progress::Show(std::size_t done, std::size_t found, const std::string& file) {
  if (!shown_) return;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + string.
  std::string line = "[";
  line += std::to_string(done) + "/" + std::to_string(found) + "] ";
  std::size_t width = TerminalWidth(kStandardError);
  std::size_t room = width > line.size() + 4 ? width - line.size() - 1 : 0;
  line += ShownName(file, room);
  WriteText(stderr, "\r\033[K" + line);
  std::fflush(stderr);
  visible_ = true;
}

void Progress::Clear() {
  if (!visible_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  visible_ = false;
}

void Complain(Progress& progress, const std::string& line) {
  progress.Clear();
  FlushStandardOutput();
  WriteMessage(line);
}

}  // namespace quillgate::cli
