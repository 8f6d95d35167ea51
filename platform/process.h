// What the command line needs of its process: its arguments, its standard
// streams and terminal, and the signals that end it. Linux's are POSIX
// calls (process_posix.cc); Windows's are in platform/win/.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace quillgate {

// The descriptors of standard output and standard error.
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// The program's arguments after its name, as given on Linux; on Windows
// read from the system's UTF-16 command line and given in UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Sets the process up before anything is written: a file-size limit shows
// as a short write and a closed pipe as a failed one, instead of ending the
// process (Linux); standard output and error take bytes as they are, no
// line-end translation (Windows).
void PrepareProcess();

// Whether the descriptor is a terminal (a console on Windows), and the
// terminal's width in columns, 80 when it cannot be told.
bool IsTerminal(int fd);
std::size_t TerminalWidth(int fd);

// Writes the UTF-8 `text` to `stream` as it is on Linux. On Windows a
// console is given its characters (its own code page may be anything), and
// a file or a pipe gets them in the code page that cmd reads it in (the
// console's output code page, UTF-8 after "chcp 65001"; the ANSI code page
// without a console), each line ended by CR LF. False when not all of it
// could be written (errno tells why on Linux).
bool WriteOutput(std::FILE* stream, std::string_view text);

// From here on WriteOutput gives a file or a pipe UTF-8 on Windows too, its
// lines still ended by CR LF; Linux's output is UTF-8 always.
void WriteOutputInUtf8();

// The code page of the names and messages written to a file or a pipe on
// Windows, once one of them held a character it lacks (written as "?");
// 0 while none did, and always on Linux, whose output is UTF-8.
unsigned CodePageThatLostCharacters();

// From here on Ctrl-C, a hang-up or a termination (SIGINT, SIGHUP, SIGTERM;
// on Windows Ctrl-C and Ctrl-Break) calls `note` with the signal's number
// instead of ending the process. A signal that was ignored when the program
// started stays ignored.
void CatchInterruptSignals(void (*note)(int signal));

// Ends the process as `signal` ends it, so that a calling shell or script
// sees the interruption; on Windows with the status of a Ctrl-C ending.
[[noreturn]] void EndBySignal(int signal);

// Ends the process as a write to a pipe whose reader has gone ends it on
// Linux (SIGPIPE), so that the writer before it in a pipeline stops too; on
// Windows, which has no such signal, with status 1.
[[noreturn]] void EndByClosedPipe();

}  // namespace quillgate
