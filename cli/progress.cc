#include "cli/progress.h"

#include <cstdio>

#include "cli/output.h"
#include "platform/process.h"

namespace quillgate::cli {

Progress::Progress() : shown_(IsTerminal(kStandardError)) {}

Progress::~Progress() { Clear(); }

void Progress::Show(std::size_t done, std::size_t found, const std::string& file) {
  if (!shown_) return;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + string.
  std::string line = "[";
  line += std::to_string(done) + "/" + std::to_string(found) + "] ";
  std::size_t width = TerminalWidth(kStandardError);
  std::size_t room = width > line.size() + 4 ? width - line.size() - 1 : 0;
  if (file.size() > room) {
    line += "..." + file.substr(file.size() - (room > 3 ? room - 3 : 0));
  } else {
    line += file;
  }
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
