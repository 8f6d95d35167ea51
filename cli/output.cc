#include "cli/output.h"

#include "cli/commands.h"
#include "platform/process.h"

namespace quillgate::cli {

void WriteLine(std::FILE* stream, const std::string& line) {
  WriteText(stream, line + "\n");
}

void WriteMessage(const std::string& message) {
  WriteLine(stderr, std::string(kProgramName) + ": " + message);
}

}  // namespace quillgate::cli
