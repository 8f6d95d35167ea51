// Lines for the user, written byte for byte: a message may carry a name read
// from a form, zero bytes and all, where printf's "%s" would stop. Names in
// messages and lists are shown with their control characters escaped
// (platform/escaped_name.h), unless a list ends them in NUL bytes. What goes
// to standard output is watched: a write that fails there fails the command.
#pragma once

#include <cstdio>
#include <string>

namespace quillgate::cli {

// `text` as it is.
void WriteText(std::FILE* stream, const std::string& text);

// `line` and a line feed.
void WriteLine(std::FILE* stream, const std::string& line);

// `name` and a line feed on standard output, its control characters
// escaped (EscapedName), or, with `null`, `name` as it is and a NUL byte.
void WriteName(const std::string& name, bool null);

// `line`, which holds names, and a line feed on standard output, with its
// control characters escaped: a name cannot rewrite what the user sees.
void WriteShownLine(const std::string& line);

// "quillgate-cli: MESSAGE" on standard error, the control characters of
// the names in MESSAGE escaped.
void WriteMessage(const std::string& message);

// Flushes standard output, noting a failure for FinishStandardOutput.
void FlushStandardOutput();

// After a command: flushes standard output and gives the exit status. A
// reader that has gone (a closed pipe) ends the process by SIGPIPE, as it
// ends cat; any other failure to write (a full disk) is named on standard
// error and gives `failed` when status was 0 or 1, else status.
int FinishStandardOutput(int status, int failed = 1);

// Ends the process by SIGPIPE, as a pipeline's writer ends once its reader
// has gone; nothing is said.
[[noreturn]] void DieOfClosedPipe();

}  // namespace quillgate::cli
