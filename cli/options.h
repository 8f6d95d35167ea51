// The options of quillgate-cli's commands, read in one place: which options
// each command takes, the message for a bad one, and what they come to.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "conversion/form_conversion.h"

namespace quillgate::cli {

enum class Command { kPrint, kConvert, kCheck, kRestore, kPrune, kExtract };

// How long convert and check wait for a form that another program holds
// locked.
inline constexpr std::chrono::seconds kDefaultWait{30};
inline constexpr std::chrono::seconds kLongestWait{86400};

// What the arguments after a command's name ask for.
struct Options {
  bool help = false;
  bool keep_backup = false;  // convert
  bool dry_run = false;      // convert, restore, prune
  bool strict = false;       // check: backups kept on purpose count too
  bool verbose = false;      // convert, prune: text form files, kept backups get a line too
  bool exact_case = false;   // convert, check, restore, prune: ".dfm" only, as the window
  bool null = false;         // check, convert and prune --dry-run: names end in a NUL byte;
                             // every command's lists of files: names end in one
  bool textconv = false;     // print: for git's diff driver
  bool utf8 = false;         // print: the strings in UTF-8, not a code page
  bool ansi = false;         // print: the strings in the code page, even to a UTF-8 terminal
  std::optional<int> code_page;  // print, convert, restore, prune, extract; a code page that can be chosen
  // print, convert: --to ansi|utf8|binary, the notation written; extract:
  // ansi or utf8.
  std::optional<FormTarget> target;
  bool rewrite = false;     // convert: rewrite text forms too (in the target, ANSI by default)
  bool allow_loss = false;  // convert: rewrite text forms even where characters are lost
  bool verify = true;       // convert: read each result back and compare (--no-verify)
  bool check_verify = false;  // check: re-read forms and kept backups (--verify)
  std::optional<std::size_t> jobs;  // convert: files converted at once
  // convert and check: how long to wait for a form that another program
  // holds locked.
  std::chrono::seconds wait{kDefaultWait};
  bool list = false;  // extract: name the forms, write nothing
  // extract: the folder that takes the forms (-o); by default one beside
  // each program, named after it.
  std::optional<std::string> output_folder;
  // print: its one FILE; convert, check and restore: the PATHs, at least
  // one; extract: the PROGRAMs.
  std::vector<std::string> paths;
  // For each of `paths`, whether a list named it (@LIST, --files-from):
  // such a name that does not exist is a failure of its own, not bad usage.
  std::vector<bool> listed;
  // A list was given, so that no PATH at all is no mistake.
  bool lists = false;
};

// Reads `args`, the arguments after the command's name. For every command
// but print, "@LIST" (before any "--") and "--files-from LIST" add the
// names that the file LIST holds, one per line (CR LF too, empty lines
// left out) or, with -z, each ended by a NUL byte; LIST "-" is standard
// input. A list that cannot be read is bad usage. "--" ends the
// options; "-" and "" are paths. Raises UsageError for an option the command
// does not take, a missing or bad value, or paths missing or too many.
// print answers --help as soon as it reads it; convert, check and restore
// read every argument first, so that a mistake after --help is still
// reported. With "print --textconv" the last argument is the FILE whatever
// it looks like: git appends the name, which may begin with "-".
//   print --textconv -x.dfm      -> textconv, FILE "-x.dfm"
//   check -z -- -a.dfm src       -> null, PATHs "-a.dfm" "src"
//   check @forms.txt b.dfm       -> PATHs from forms.txt, then "b.dfm"
Options ParseOptions(Command command, const std::vector<std::string>& args);

// The names that `contents`, a list of files, holds: ended by NUL bytes
// with `null`, else one per line.
//   NamesOfList("a.dfm\r\n\nb c.dfm", false) -> "a.dfm", "b c.dfm"
//   NamesOfList("a\nb.dfm\0c.dfm\0", true)   -> "a\nb.dfm", "c.dfm"
std::vector<std::string> NamesOfList(const std::string& contents, bool null);

// "--codepage N": the value must be a code page that can be chosen.
int ParseCodePage(const std::string& text);

// "--jobs N": a number of files converted at once, 1 to kMaxJobs.
std::size_t ParseJobs(const std::string& text);
inline constexpr std::size_t kMaxJobs = 256;

// "--to TARGET": ansi, utf8 or binary.
FormTarget ParseTarget(const std::string& text);

// "--wait SECONDS": 0 to kLongestWait.
std::chrono::seconds ParseWait(const std::string& text);

// Whether `args`, the arguments after the command's name, hold "--version"
// before any "--": it answers wherever it stands, as --help does.
bool AsksForVersion(const std::vector<std::string>& args);

}  // namespace quillgate::cli
