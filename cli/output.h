// Lines for the user, written byte for byte: a message may carry a name read
// from a form, zero bytes and all, where printf's "%s" would stop.
#pragma once

#include <cstdio>
#include <string>

namespace quillgate::cli {

// `line` and a line feed.
void WriteLine(std::FILE* stream, const std::string& line);

// "quillgate-cli: MESSAGE" on standard error.
void WriteMessage(const std::string& message);

}  // namespace quillgate::cli
