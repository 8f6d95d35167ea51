/*
 * Wraps the POSIX calls for arguments, terminal, output and signals. PrepareProcess ignores
 * SIGPIPE and SIGXFSZ, so writes fail with errno instead of killing the process. EndByClosedPipe
 * can still die of SIGPIPE, because EndBySignal restores the default action first.
 */
#include "platform/process.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace quillgate {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // With argc 0 both ends are argv, giving an empty list.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrepareProcess() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

std::size_t TerminalWidth(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool WriteOutput(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

void WriteOutputInUtf8() {}

unsigned CodePageThatLostCharacters() { return 0; }

void CatchInterruptSignals(void (*note)(int signal)) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction noting {};
    noting.sa_handler = note;
    sigfillset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;
    sigaction(signal, &noting, nullptr);
  }
}

void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // Reached when raising did not end the process, as with a blocked signal: SIGINT (2) gives 130.
  std::_Exit(128 + signal);
}

void EndByClosedPipe() {
  std::fflush(stderr);
  EndBySignal(SIGPIPE);
}

}  // namespace quillgate
