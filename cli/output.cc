#include "cli/output.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/commands.h"

namespace quillgate::cli {
namespace {

// The errno of the first write to standard output that failed; 0 while
// none has.
int standard_output_failure = 0;

void Write(std::FILE* stream, const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() && stream == stdout &&
      standard_output_failure == 0) {
    standard_output_failure = errno != 0 ? errno : EIO;
  }
}

}  // namespace

void WriteText(std::FILE* stream, const std::string& text) { Write(stream, text); }

void WriteLine(std::FILE* stream, const std::string& line) { Write(stream, line + "\n"); }

void WriteName(const std::string& name, bool null) {
  Write(stdout, name + (null ? '\0' : '\n'));
}

void WriteMessage(const std::string& message) {
  WriteLine(stderr, std::string(kProgramName) + ": " + message);
}

void FlushStandardOutput() {
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && standard_output_failure == 0) {
    standard_output_failure = errno != 0 ? errno : EIO;
  }
}

int FinishStandardOutput(int status) {
  FlushStandardOutput();
  if (standard_output_failure == 0) return status;
  if (standard_output_failure == EPIPE) DieOfClosedPipe();
  WriteMessage(std::string("cannot write to standard output: ") +
               std::strerror(standard_output_failure));
  return status == kExitOk ? kExitFailed : status;
}

void DieOfClosedPipe() {
  std::fflush(stderr);
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

}  // namespace quillgate::cli
