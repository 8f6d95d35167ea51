// quillgate-cli: converts binary form files without a window.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/file_discovery.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/output.h"
#include "platform/code_page.h"
#include "platform/decimal_separator.h"
#include "platform/process.h"

namespace quillgate::cli {

namespace {

// "quillgate-cli: MESSAGE" and where to read more, for `command` ("" for
// the program as a whole): the help itself would bury the one line.
void WriteUsageError(const std::string& message, const std::string& command) {
  WriteMessage(message);
  WriteLine(stderr, "Try '" + std::string(kProgramName) + (command.empty() ? "" : " " + command) +
                        " --help' for more information.");
}

constexpr char kCommandList[] = " (use convert, check, restore, prune, extract or print)";

}  // namespace

int Main(std::vector<std::string> args) {
  if (args.empty()) {
    WriteUsageError("no command given", "");
    return kExitUsage;
  }
#ifdef _WIN32
  // "/?" asks for help as every Windows command takes it; no file is
  // named so, for "?" is in no Windows name.
  for (std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "/?") arg = "--help";
  }
#endif
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || (command == "help" && args.empty())) {
    WriteText(stdout, UsageText());
    return FinishStandardOutput(kExitOk);
  }
  if (command == "--version" || AsksForVersion(args)) {
    WriteLine(stdout, std::string(kProgramName) + " " + QUILLGATE_VERSION);
    return FinishStandardOutput(kExitOk);
  }

  // The decimal separator stays unread: every conversion writes numbers
  // with "." and nothing else here renders one.
  InitCodePageFromEnvironment();

  struct Entry {
    const char* name;
    Command command;
    int (*run)(const Options&);
  };
  constexpr Entry kCommands[] = {{"print", Command::kPrint, RunPrint},
                                 {"convert", Command::kConvert, RunConvert},
                                 {"check", Command::kCheck, RunCheck},
                                 {"restore", Command::kRestore, RunRestore},
                                 {"prune", Command::kPrune, RunPrune},
                                 {"extract", Command::kExtract, RunExtract}};
  if (command == "help") {
    // "help COMMAND" is "COMMAND --help".
    for (const Entry& entry : kCommands) {
      if (args.size() == 1 && args.front() == entry.name) {
        WriteText(stdout, CommandHelp(entry.command));
        return FinishStandardOutput(kExitOk);
      }
    }
    WriteUsageError(args.size() == 1 ? "unknown command '" + args.front() + "'" + kCommandList
                                     : "help takes one COMMAND",
                    "");
    return kExitUsage;
  }
  for (const Entry& entry : kCommands) {
    if (command != entry.name) continue;
    Options options;
    try {
      options = ParseOptions(entry.command, args);
    } catch (const UsageError& error) {
      WriteUsageError(error.message, entry.name);
      return kExitUsage;
    }
    if (options.help) {
      WriteText(stdout, CommandHelp(entry.command));
      return FinishStandardOutput(kExitOk);
    }
    if (options.code_page) SetCodePage(*options.code_page);
    if (options.utf8) WriteOutputInUtf8();
    const bool missing = LeaveOutMissingListed(options);
    int status = entry.run(options);
    if (missing && status == kExitOk) status = kExitFailed;
    if (const unsigned code_page = CodePageThatLostCharacters()) {
      // Said once, at the end, where a loop over the names will not read it.
      WriteMessage("some names hold characters that code page " + std::to_string(code_page) +
                   " cannot show and were written as \"?\": --utf8 writes them whole, and -z with "
                   "--utf8 gives them to a script");
    }
    // check's statuses 1 and 0 gate commits: a list that could not be
    // written must not read as either.
    return FinishStandardOutput(status, entry.command == Command::kCheck ? kExitCheckOutput : kExitFailed);
  }
  // An option where the command belongs: "quillgate-cli --bogus".
  if (command.size() > 1 && command[0] == '-') {
    WriteUsageError("unknown option '" + command + "'; a COMMAND comes first" + kCommandList, "");
    return kExitUsage;
  }
  WriteUsageError("unknown command '" + command + "'" + kCommandList, "");
  return kExitUsage;
}

}  // namespace quillgate::cli

int main(int argc, char** argv) {
  // A file-size limit must show as a short write ("Stream write error"),
  // not kill the process; a closed pipe is told by EPIPE, and each command
  // finishes its files before it ends for it.
  quillgate::PrepareProcess();
  try {
    return quillgate::cli::Main(quillgate::CommandLineArguments(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", quillgate::cli::kProgramName, error.what());
    return quillgate::cli::kExitUsage;
  }
}
