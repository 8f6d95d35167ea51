#include "cli/output.h"

#include "cli/commands.h"

namespace quillgate::cli {

void WriteLine(std::FILE* stream, const std::string& line) {
  std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stream);
}

void WriteMessage(const std::string& message) {
  WriteLine(stderr, std::string(kProgramName) + ": " + message);
}

}  // namespace quillgate::cli
