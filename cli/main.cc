// quillgate-cli: converts binary form files without a window.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "platform/code_page.h"

namespace quillgate::cli {
namespace {

constexpr char kUsage[] =
    "Usage: quillgate-cli COMMAND [OPTIONS] ARGS\n"
    "\n"
    "Commands:\n"
    "  print [--codepage N] FILE\n"
    "      Write the text form of FILE to standard output; a file that is not\n"
    "      a binary form file is copied unchanged. Changes no file.\n"
    "  convert [--keep-backup] [--dry-run] [--jobs N] [--codepage N] PATH...\n"
    "      Convert every binary form file (.dfm) in place; folders are\n"
    "      searched with all their subfolders. --jobs N converts N files at\n"
    "      once (default: one per processor).\n"
    "  check PATH...\n"
    "      List the binary form files under PATH; exit status 1 if any.\n"
    "  restore [--codepage N] PATH...\n"
    "      Undo conversions from their backups (.bindfm) and repair interrupted\n"
    "      ones; folders are searched as convert searches them. A form changed\n"
    "      since its conversion is left as it is.\n"
    "\n"
    "Options:\n"
    "  --codepage N   ANSI code page for strings: 874, 932, 936, 949, 950 or\n"
    "                 1250 to 1258 (default: from the locale, LC_ALL,\n"
    "                 LC_CTYPE or LANG)\n"
    "  --help         show this text\n"
    "  --version      show the version\n";

}  // namespace

const char* UsageText() { return kUsage; }

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (command == "--version" || AsksForVersion(args)) {
    std::printf("%s %s\n", kProgramName, QUILLGATE_VERSION);
    return kExitOk;
  }

  // The decimal separator stays unread: every conversion writes numbers
  // with "." and nothing else here renders one.
  InitCodePageFromEnvironment();

  try {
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
      const Options options = ParseOptions(entry.command, args);
      if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
      }
      if (options.code_page) SetCodePage(*options.code_page);
      return entry.run(options);
    }
    throw UsageError{"unknown command '" + command + "'"};
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s: %s\n\n%s", kProgramName, error.message.c_str(), kUsage);
    return kExitUsage;
  }
}

}  // namespace quillgate::cli

int main(int argc, char** argv) {
  // A file-size limit must show as a short write ("Stream write error"),
  // not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return quillgate::cli::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", quillgate::cli::kProgramName, error.what());
    return quillgate::cli::kExitUsage;
  }
}
