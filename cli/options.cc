#include "cli/options.h"

#include <exception>
#include <string>

#include "cli/commands.h"
#include "platform/code_page.h"

namespace quillgate::cli {
namespace {

struct Syntax {
  const char* name;
  bool takes_code_page;      // --codepage N, --codepage=N
  bool takes_batch_options;  // --keep-backup, --dry-run, --jobs N
  bool takes_one_file;       // FILE rather than PATH...
  bool help_ends_reading;    // --help answers before the rest is read
};

Syntax SyntaxOf(Command command) {
  switch (command) {
    case Command::kPrint: return {"print", true, false, true, true};
    case Command::kConvert: return {"convert", true, true, false, false};
    case Command::kCheck: return {"check", false, false, false, false};
    case Command::kRestore: return {"restore", true, false, false, false};
  }
  std::terminate();
}

}  // namespace

Options ParseOptions(Command command, const std::vector<std::string>& args) {
  const Syntax syntax = SyntaxOf(command);
  const UsageError takes_one_file{std::string(syntax.name) + " takes one FILE"};
  Options options;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (syntax.takes_one_file && !options.paths.empty()) throw takes_one_file;
      options.paths.push_back(arg);
    } else if (arg == "--") {
      // After "--", a command of one FILE takes that FILE and nothing else.
      if (syntax.takes_one_file && (i + 2 != args.size() || !options.paths.empty())) {
        throw takes_one_file;
      }
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
      if (syntax.help_ends_reading) return options;
    } else if (syntax.takes_code_page && arg == "--codepage") {
      if (i + 1 == args.size()) throw UsageError{"--codepage needs a value"};
      options.code_page = ParseCodePage(args[++i]);
    } else if (syntax.takes_code_page && arg.starts_with("--codepage=")) {
      options.code_page = ParseCodePage(arg.substr(11));
    } else if (syntax.takes_batch_options && arg == "--keep-backup") {
      options.keep_backup = true;
    } else if (syntax.takes_batch_options && arg == "--dry-run") {
      options.dry_run = true;
    } else if (syntax.takes_batch_options && arg == "--jobs") {
      if (i + 1 == args.size()) throw UsageError{"--jobs needs a value"};
      options.jobs = ParseJobs(args[++i]);
    } else if (syntax.takes_batch_options && arg.starts_with("--jobs=")) {
      options.jobs = ParseJobs(arg.substr(7));
    } else {
      throw UsageError{"unknown option '" + arg + "'"};
    }
  }
  if (!options.help && options.paths.empty()) {
    throw UsageError{syntax.takes_one_file ? std::string(syntax.name) + " needs a FILE"
                                           : "no PATH given"};
  }
  return options;
}

int ParseCodePage(const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || !IsSupportedCodePage(value)) {
    throw UsageError{"unsupported code page '" + text +
                     "' (use 874, 932, 936, 949, 950 or 1250 to 1258)"};
  }
  return value;
}

std::size_t ParseJobs(const std::string& text) {
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || text[0] < '0' || text[0] > '9' || value < 1 ||
      value > kMaxJobs) {
    throw UsageError{"bad number of jobs '" + text + "' (use 1 to " + std::to_string(kMaxJobs) +
                     ")"};
  }
  return value;
}

bool AsksForVersion(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--version") return true;
  }
  return false;
}

}  // namespace quillgate::cli
