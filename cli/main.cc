// quillgate-cli: converts binary form files without a window.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/output.h"
#include "platform/code_page.h"
#include "platform/decimal_separator.h"
#include "platform/process.h"

namespace quillgate::cli {

int Main(std::vector<std::string> args) {
  if (args.empty()) {
    WriteText(stderr, UsageText());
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
  if (command == "--help" || command == "-h" || command == "help") {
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
                                 {"restore", Command::kRestore, RunRestore}};
  for (const Entry& entry : kCommands) {
    if (command != entry.name) continue;
    Options options;
    try {
      options = ParseOptions(entry.command, args);
    } catch (const UsageError& error) {
      std::fprintf(stderr, "%s: %s\n\n%s", kProgramName, error.message.c_str(),
                   CommandHelp(entry.command).c_str());
      return kExitUsage;
    }
    if (options.help) {
      WriteText(stdout, CommandHelp(entry.command));
      return FinishStandardOutput(kExitOk);
    }
    if (options.code_page) SetCodePage(*options.code_page);
    if (options.utf8) WriteOutputInUtf8();
    return FinishStandardOutput(entry.run(options));
  }
  std::fprintf(stderr, "%s: unknown command '%s'\n\n%s", kProgramName, command.c_str(),
               UsageText().c_str());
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
