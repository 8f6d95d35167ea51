#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "cli/output.h"

namespace quillgate::cli {
namespace {

std::size_t TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

Progress::Progress() : shown_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { Clear(); }

void Progress::Show(std::size_t done, std::size_t found, const std::string& file) {
  if (!shown_) return;
  std::string line = "[" + std::to_string(done) + "/" + std::to_string(found) + "] ";
  std::size_t width = TerminalWidth();
  std::size_t room = width > line.size() + 4 ? width - line.size() - 1 : 0;
  if (file.size() > room) {
    line += "..." + file.substr(file.size() - (room > 3 ? room - 3 : 0));
  } else {
    line += file;
  }
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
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
