/*
 * Turns the arguments after a command's name into an Options. The work goes in stages: joined
 * short options are split first, then one loop sorts the arguments into settings and given paths,
 * then the lists of files are read, and last the combinations are checked. Lists and combinations
 * wait for the end of the loop because an option such as "-z" or "--help" may stand after what it
 * affects. Mistakes leave as UsageError, so a caller gets either complete options or a message.
 * Plain switches come from one table, while options with a value have branches of their own in the
 * loop.
 */
#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate::cli {
namespace {

// An option without a value, the commands that take it, and where it goes.
struct Flag {
  const char* name;
  const char* short_name;  // nullptr when there is none
  bool print, convert, check, restore, prune, extract;
  // A pointer to member, so that one loop in ParseOptions can set whichever switch matched. It can
  // only set it to true, which is why "--no-verify", which clears a field, is not in the table.
  bool Options::*field;
};

// The six booleans follow the order of the fields: print, convert, check, restore, prune, extract.
// "--strict", for example, has only the third one true and so belongs to check alone. A column out
// of place compiles silently and gives the option to another command.
constexpr Flag kFlags[] = {
    {"--keep-backup", nullptr, false, true, false, false, false, false, &Options::keep_backup},
    {"--dry-run", nullptr, false, true, false, true, true, false, &Options::dry_run},
    {"--verbose", "-v", false, true, false, false, true, false, &Options::verbose},
    {"--exact-case", nullptr, false, true, true, true, true, false, &Options::exact_case},
    {"--null", "-z", false, true, true, true, true, true, &Options::null},
    {"--strict", nullptr, false, false, true, false, false, false, &Options::strict},
    {"--textconv", nullptr, true, false, false, false, false, false, &Options::textconv},
    {"--rewrite", nullptr, false, true, false, false, false, false, &Options::rewrite},
    {"--allow-loss", nullptr, false, true, false, false, false, false, &Options::allow_loss},
    {"--verify", nullptr, false, false, true, false, false, false, &Options::check_verify},
    {"--list", nullptr, false, false, false, false, false, true, &Options::list},
    {"--ansi", nullptr, true, false, false, false, false, false, &Options::ansi},
#ifdef _WIN32
    // Names and messages in UTF-8 rather than the code page cmd reads in.
    {"--utf8", nullptr, true, true, true, true, true, true, &Options::utf8},
#else
    {"--utf8", nullptr, true, false, false, false, false, false, &Options::utf8},
#endif
};

bool Takes(const Flag& flag, Command command) {
  switch (command) {
    case Command::kPrint: return flag.print;
    case Command::kConvert: return flag.convert;
    case Command::kCheck: return flag.check;
    case Command::kRestore: return flag.restore;
    case Command::kPrune: return flag.prune;
    case Command::kExtract: return flag.extract;
  }
  // Reached only by a value outside the enumeration. Having no default in the switch lets a
  // compiler point out a command added later without a case.
  std::terminate();
}

struct Syntax {
  const char* name;
  bool takes_code_page;      // --codepage N, --codepage=N
  bool takes_one_file;       // FILE rather than PATH...
  bool help_ends_reading;    // --help answers before the rest is read
};

// Only print takes a single FILE and stops at "--help"; the name given here also begins messages
// such as "print needs a FILE".
Syntax SyntaxOf(Command command) {
  switch (command) {
    case Command::kPrint: return {"print", true, true, true};
    case Command::kConvert: return {"convert", true, false, false};
    case Command::kCheck: return {"check", true, false, false};
    case Command::kRestore: return {"restore", true, false, false};
    case Command::kPrune: return {"prune", true, false, false};
    case Command::kExtract: return {"extract", true, false, false};
  }
  std::terminate();
}

// Whether `args` ask for git's textconv before any "--".
bool AsksForTextconv(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--textconv") return true;
  }
  return false;
}

// The whole of the list `name` ("-": standard input). Raises UsageError
// when it cannot be read.
std::string ReadList(const std::string& name) {
  const std::string cannot = "cannot read the list of files '" + name + "': ";
  std::string reason;
  // errno is looked at right after the failed call, so no other call that may change it should
  // come between. Looking at the path first gives a missing list the same words whatever the
  // system's own text is.
  if (name != "-" && !ReadPathAttributes(name, &reason)) {
    // Worded as a PATH that is not there, on every system.
    throw UsageError{cannot + (errno == ENOENT || reason.empty() ? "no such file or folder" : reason)};
  }
  try {
    // Descriptor 0 is standard input. A file that is really called "-" can still be named as
    // "./-".
    FileStream file = name == "-" ? FileStream::Borrow(0) : FileStream::OpenForReading(name);
    std::string all;
    char block[65536];
    while (std::size_t n = file.Read(block, sizeof block)) all.append(block, n);
    return all;
  } catch (const EStreamError& error) {
    throw UsageError{cannot + (error.Reason().empty() ? error.Message() : error.Reason())};
  }
}

}  // namespace

// Cuts the contents at each end character, and the last name needs none. With "a\r\n\nb" the first
// cut is at 2 and gives "a", the next is at 3 and gives an empty name that is dropped, and the
// last finds no end, stops at 5 and gives "b".
std::vector<std::string> NamesOfList(const std::string& contents, bool null) {
  std::vector<std::string> names;
  const char end = null ? '\0' : '\n';
  for (std::size_t start = 0; start < contents.size();) {
    std::size_t stop = contents.find(end, start);
    if (stop == std::string::npos) stop = contents.size();
    std::string name = contents.substr(start, stop - start);
    // Must come before the test for an empty name, so that a line holding only CR is left out too.
    // With NUL ends a CR is kept, since it may be part of the name.
    if (!null && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
    // After an unended last name this is one past the size, which the loop condition takes as the
    // end.
    start = stop + 1;
  }
  return names;
}

Options ParseOptions(Command command, const std::vector<std::string>& given) {
  const Syntax syntax = SyntaxOf(command);
  // Made once because three places below throw it: a second path, a bad count after "--", and a
  // path beside the name that git appended.
  const UsageError takes_one_file{std::string(syntax.name) + " takes one FILE"};
  Options options;
  std::vector<std::string> args;
  // Short options joined as "-vz" are each taken, as getopt takes them,
  // when every letter is one without a value that the command knows.
  bool before_end = true;
  // git's textconv appends a name, whatever it looks like.
  const std::size_t joinable_end = command == Command::kPrint && given.size() >= 2 &&
                                           AsksForTextconv(given)
                                       ? given.size() - 1
                                       : given.size();
  for (std::size_t at = 0; at < given.size(); ++at) {
    const std::string& arg = given[at];
    // Once false it stays false: everything from here on is copied as it stands, so a file called
    // "-vz" after "--" is not split.
    if (arg == "--" || at >= joinable_end) before_end = false;
    std::vector<std::string> letters;
    if (before_end && arg.size() > 2 && arg[0] == '-' && arg[1] != '-') {
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string letter{'-', arg[k]};
        // The letter is looked up without regard to the command. "check -vz" is therefore split,
        // and "-v" is then refused by name in the main loop.
        const bool known = letter == "-h" || std::any_of(std::begin(kFlags), std::end(kFlags),
                                                         [&](const Flag& flag) {
                                                           return flag.short_name != nullptr &&
                                                                  letter == flag.short_name;
                                                         });
        if (!known) {
          // One unknown letter keeps the whole argument together, so "-vq" is reported as "-vq",
          // as it was typed. "-o" takes a value and is not in the table, so it cannot be joined
          // either.
          letters.clear();
          break;
        }
        letters.push_back(letter);
      }
    }
    if (letters.empty()) {
      args.push_back(arg);
    } else {
      args.insert(args.end(), letters.begin(), letters.end());
    }
  }
  // An option with a value given twice: which one was meant cannot be told.
  std::vector<std::string> valued_seen;
  // Callers pass the long name whichever spelling was used, so "-o a --output=b" counts as given
  // twice.
  const auto once = [&valued_seen](const std::string& name) {
    if (std::find(valued_seen.begin(), valued_seen.end(), name) != valued_seen.end()) {
      throw UsageError{name + " is given more than once"};
    }
    valued_seen.push_back(name);
  };
  std::optional<std::string> appended_file;
  // Takes the appended name away before the loop can read it as an option. With "--textconv" alone
  // there is no name to take, and the check at the end says that print needs a FILE.
  if (command == Command::kPrint && args.size() >= 2 && AsksForTextconv(args)) {
    appended_file = args.back();
    args.pop_back();
  }
  // Each PATH in order, or the list it stands for: "-z" may come after it.
  struct Given {
    std::string text;
    bool list;
  };
  std::vector<Given> given_paths;
  const bool takes_lists = command != Command::kPrint;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "@" is too short to name a list and stays a path, as does "@x" after "--" or given to
    // print.
    if (!options_ended && takes_lists && arg.size() >= 2 && arg[0] == '@') {
      given_paths.push_back({arg.substr(1), true});
      continue;
    }
    // The length test makes "" and "-" paths rather than options.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (syntax.takes_one_file && !given_paths.empty()) throw takes_one_file;
      given_paths.push_back({arg, false});
      continue;
    }
    if (takes_lists && (arg == "--files-from" || arg.starts_with("--files-from="))) {
      std::string list;
      if (arg == "--files-from") {
        if (i + 1 == args.size()) throw UsageError{"--files-from needs a FILE"};
        // The next argument is taken as the value whatever it looks like, and the increment keeps
        // the loop from reading it again. The other options with a separate value do the same.
        list = args[++i];
      } else {
        // 13 is the length of "--files-from="; the other "=" forms below skip their own prefix in
        // the same way.
        list = arg.substr(13);
      }
      if (list.empty()) throw UsageError{"--files-from needs a FILE"};
      given_paths.push_back({list, true});
      continue;
    }
    if (arg == "--") {
      // After "--", a command of one FILE takes that FILE and nothing else.
      if (syntax.takes_one_file && !appended_file &&
          (i + 2 != args.size() || !given_paths.empty())) {
        // Exactly one argument must follow: "-- a" has i = 0 and two arguments and passes, while
        // "-- a b" has three and fails. With an appended name the count is left to the check after
        // the loop.
        throw takes_one_file;
      }
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      if (syntax.help_ends_reading) return options;
      continue;
    }
    if (syntax.takes_code_page && arg == "--codepage") {
      once("--codepage");
      if (i + 1 == args.size()) throw UsageError{"--codepage needs a value"};
      options.code_page = ParseCodePage(args[++i]);
      continue;
    }
    if (command == Command::kConvert && arg == "--jobs") {
      once("--jobs");
      if (i + 1 == args.size()) throw UsageError{"--jobs needs a value"};
      options.jobs = ParseJobs(args[++i]);
      continue;
    }
    if (command == Command::kConvert && arg.starts_with("--jobs=")) {
      once("--jobs");
      options.jobs = ParseJobs(arg.substr(7));
      continue;
    }
    const bool takes_wait = command == Command::kConvert || command == Command::kCheck;
    if (takes_wait && arg == "--wait") {
      once("--wait");
      if (i + 1 == args.size()) throw UsageError{"--wait needs a value"};
      options.wait = ParseWait(args[++i]);
      continue;
    }
    if (takes_wait && arg.starts_with("--wait=")) {
      once("--wait");
      options.wait = ParseWait(arg.substr(7));
      continue;
    }
    const bool takes_target = command == Command::kPrint || command == Command::kConvert ||
                              command == Command::kExtract;
    if (takes_target && arg == "--to") {
      once("--to");
      if (i + 1 == args.size()) throw UsageError{"--to needs a value"};
      options.target = ParseTarget(args[++i]);
      continue;
    }
    if (takes_target && arg.starts_with("--to=")) {
      once("--to");
      options.target = ParseTarget(arg.substr(5));
      continue;
    }
    if (command == Command::kExtract && (arg == "-o" || arg == "--output")) {
      once("--output");
      if (i + 1 == args.size()) throw UsageError{arg + " needs a FOLDER"};
      options.output_folder = args[++i];
      if (options.output_folder->empty()) throw UsageError{arg + " needs a FOLDER"};
      continue;
    }
    if (command == Command::kExtract && arg.starts_with("--output=")) {
      once("--output");
      options.output_folder = arg.substr(9);
      if (options.output_folder->empty()) throw UsageError{"--output needs a FOLDER"};
      continue;
    }
    if (command == Command::kConvert && arg == "--no-verify") {
      options.verify = false;
      continue;
    }
    if (syntax.takes_code_page && arg.starts_with("--codepage=")) {
      once("--codepage");
      options.code_page = ParseCodePage(arg.substr(11));
      continue;
    }
    bool known = false;
    for (const Flag& flag : kFlags) {
      // An option of another command is passed over and ends as unknown, just like a misspelt one.
      if (!Takes(flag, command)) continue;
      if (arg == flag.name || (flag.short_name != nullptr && arg == flag.short_name)) {
        options.*flag.field = true;
        known = true;
        break;
      }
    }
    if (!known) throw UsageError{"unknown option '" + arg + "'"};
  }
  if (appended_file) {
    if (!given_paths.empty()) throw takes_one_file;
    given_paths.push_back({*appended_file, false});
  }
  // With a list, "-z" has a meaning of its own, the way the names in it end, so it is then allowed
  // without "--dry-run".
  if (command == Command::kConvert && options.null && !options.dry_run && !options.help &&
      std::none_of(given_paths.begin(), given_paths.end(), [](const Given& g) { return g.list; })) {
    throw UsageError{"-z goes with --dry-run, the only convert that lists names"};
  }
  // Skipped for help, so that asking for it neither opens a list nor waits on standard input.
  if (!options.help) {
    bool standard_input_read = false;
    for (const Given& g : given_paths) {
      if (!g.list) {
        options.paths.push_back(g.text);
        // Pushed together with the path in both branches: `listed` and `paths` must keep the same
        // length and order.
        options.listed.push_back(false);
        continue;
      }
      if (g.text == "-") {
        // The first "-" reads standard input to its end, which leaves nothing for a second.
        if (standard_input_read) throw UsageError{"standard input can be read as one list only"};
        standard_input_read = true;
      }
      // Set even if the list turns out to hold no names, which the last check needs to tell an
      // empty list from a forgotten PATH.
      options.lists = true;
      for (std::string& name : NamesOfList(ReadList(g.text), options.null)) {
        options.paths.push_back(std::move(name));
        options.listed.push_back(true);
      }
    }
  }
  // ParseTarget accepts "binary" for any command, so extract has to refuse it here.
  if (command == Command::kExtract && options.target == FormTarget::kBinary && !options.help) {
    throw UsageError{"extract writes text forms: use --to ansi or --to utf8"};
  }
  if (command == Command::kExtract && options.list && options.output_folder && !options.help) {
    throw UsageError{"--list writes nothing; it does not go with -o"};
  }
  if (command == Command::kPrint && options.utf8 && options.target && !options.help) {
    throw UsageError{"--utf8 shows the ANSI text in UTF-8; it does not go with --to"};
  }
  if (command == Command::kPrint && options.ansi && options.target && !options.help) {
    throw UsageError{"--ansi writes the ANSI text in the code page; it does not go with --to"};
  }
  if (command == Command::kPrint && options.ansi && options.utf8 && !options.help) {
    throw UsageError{"--ansi and --utf8 ask for opposite things; give one of them"};
  }
  if (!options.help && options.paths.empty() && !options.lists) {
    throw UsageError{syntax.takes_one_file           ? std::string(syntax.name) + " needs a FILE"
                     : command == Command::kExtract ? "no PROGRAM given"
                                                    : "no PATH given"};
  }
  return options;
}

// stoi stops at the first character that is no digit, so the count it used is compared with the
// length: "12x" uses 2 of 3 and is refused. A failed conversion sets the count to 0, which equals
// the length only for empty text, hence the separate test for that.
int ParseCodePage(const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || !IsSupportedCodePage(value)) {
    throw UsageError{"unsupported code page '" + text + "' (use " + SupportedCodePagesText() + ")"};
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
  // stoul by itself skips leading spaces and accepts a sign, turning "-" numbers into large
  // unsigned ones, so the first character must be a digit. The test for empty text has to precede
  // the look at text[0].
  if (used != text.size() || text.empty() || text[0] < '0' || text[0] > '9' || value < 1 ||
      value > kMaxJobs) {
    throw UsageError{"bad number of jobs '" + text + "' (use 1 to " + std::to_string(kMaxJobs) +
                     ")"};
  }
  return value;
}

FormTarget ParseTarget(const std::string& text) {
  // Compares with TargetName, so the spelling accepted is exactly the one used there; the message
  // below lists the names by hand and must be kept in step.
  for (FormTarget target : {FormTarget::kAnsi, FormTarget::kUtf8, FormTarget::kBinary}) {
    if (text == TargetName(target)) return target;
  }
  throw UsageError{"unknown target '" + text + "' (use ansi, utf8 or binary)"};
}

std::chrono::seconds ParseWait(const std::string& text) {
  std::size_t used = 0;
  unsigned long long value = 0;
  try {
    value = std::stoull(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // Zero is allowed, unlike for jobs, so only the upper limit is tested: "86400" passes and
  // "86401" is refused. The cast keeps the comparison unsigned on both sides.
  if (used != text.size() || text.empty() || text[0] < '0' || text[0] > '9' ||
      value > static_cast<unsigned long long>(kLongestWait.count())) {
    throw UsageError{"bad wait '" + text + "' (use 0 to " + std::to_string(kLongestWait.count()) +
                     " seconds)"};
  }
  return std::chrono::seconds(value);
}

bool AsksForVersion(const std::vector<std::string>& args) {
  // git's textconv appends a file name, "--version" as well as any other.
  const std::size_t options_end =
      AsksForTextconv(args) && args.size() >= 2 ? args.size() - 1 : args.size();
  // With "print --textconv --version" the arguments are two and the end is 1, so "--version" is
  // left to be the FILE. Values are not told apart from options here: "--to --version" asks for
  // the version.
  for (std::size_t i = 0; i < options_end; ++i) {
    if (args[i] == "--") return false;
    if (args[i] == "--version") return true;
  }
  return false;
}

}  // namespace quillgate::cli
