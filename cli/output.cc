/*
 * Puts the command's lines on standard output or standard error and keeps the errno of the first
 * standard output failure in one variable shared by the process. A failed write returns normally,
 * so callers carry on; FinishStandardOutput, called last, turns the noted errno into the exit
 * status.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "platform/escaped_name.h"
#include "platform/process.h"

namespace quillgate::cli {
namespace {

// The errno of the first write to standard output that failed; 0 while
// none has.
int standard_output_failure = 0;

void Write(std::FILE* stream, const std::string& bytes) {
  if (!WriteOutput(stream, bytes) && stream == stdout && standard_output_failure == 0) {
    standard_output_failure = errno != 0 ? errno : EIO;
  }
}

}  // namespace

void WriteText(std::FILE* stream, const std::string& text) { Write(stream, text); }

void WriteLine(std::FILE* stream, const std::string& line) { Write(stream, line + "\n"); }

void WriteName(const std::string& name, bool null) {
  // The NUL is appended as a char; as the literal "\0" it would add nothing.
  Write(stdout, null ? name + '\0' : EscapedName(name) + '\n');
}

void WriteShownLine(const std::string& line) { WriteLine(stdout, EscapedName(line)); }

void WriteMessage(const std::string& message) {
  WriteLine(stderr, std::string(kProgramName) + ": " + EscapedName(message));
}

void FlushStandardOutput() {
  // Cleared so that a sticky ferror, with fflush succeeding, yields EIO and not some stale errno.
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && standard_output_failure == 0) {
    standard_output_failure = errno != 0 ? errno : EIO;
  }
}

int FinishStandardOutput(int status, int failed) {
  FlushStandardOutput();
  if (standard_output_failure == 0) return status;
  // Does not return, so a closed pipe never reaches the message below.
  if (standard_output_failure == EPIPE) DieOfClosedPipe();
  WriteMessage(std::string("cannot write to standard output: ") +
               std::strerror(standard_output_failure));
  return status == kExitOk || status == kExitFailed ? failed : status;
}

void DieOfClosedPipe() { EndByClosedPipe(); }

}  // namespace quillgate::cli
