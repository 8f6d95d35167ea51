/*
 * Builds the program's help from fixed pieces of text. Each command has a section that holds marks
 * such as %LISTS% where a description shared between commands belongs. SectionOf picks the section
 * and Filled puts the shared descriptions in place of the marks. UsageText joins the introduction
 * and the sections into the full help, while CommandHelp gives one section alone. Wording that
 * depends on the platform is chosen at compile time.
 */
#include "cli/help.h"

namespace quillgate::cli {
namespace {

// UsageText takes this text as it stands, without Filled, so a mark put here would reach the user
// unreplaced.
constexpr char kIntro[] =
    "Usage: quillgate-cli COMMAND [OPTION]... [--] ARG...\n"
    "       quillgate-cli COMMAND --help\n"
    "       quillgate-cli help COMMAND\n"
    "       quillgate-cli --version\n"
    "\n"
    "Converts Delphi binary form files (.dfm) into text form files in place,\n"
    "rewrites text forms' #n codes as characters, and finds or shows them;\n"
    "recovers the forms of compiled programs (extract). Folders are searched with all their subfolders,\n"
    "in the byte order of the names, for names ending in \".dfm\" in any letter\n"
    "case; a file named on the command line is taken whatever its name. \"--\"\n"
    "ends the options, so that a name may begin with \"-\".\n";

#ifdef _WIN32
// Some sections add a line of their own right after this mark, indented to the same column, so the
// text has to end in a line feed and read well when continued.
constexpr char kCodePage[] =
    "  --codepage N   the ANSI code page of the strings: 874, 932, 936, 949, 950\n"
    "                 or 1250 to 1258 (default: the system's ANSI code page)\n";
#else
// The name must match the one in the Windows branch, since Filled uses it on both. The numbers are
// only shown here; changing them does not change what the option accepts.
constexpr char kCodePage[] =
    "  --codepage N   the ANSI code page of the strings: 874, 932, 936, 949, 950\n"
    "                 or 1250 to 1258 (default: from LC_ALL, LC_CTYPE or LANG)\n";
#endif
// -z is mentioned here but described in each section, because its effect differs: restore and
// extract describe it for the names in a list, check and prune for the names they print, convert
// for both. A section that takes %LISTS% needs its own -z entry. The last sentence agrees with
// LeaveOutMissingListed, which reports a missing name and goes on with the rest.
constexpr char kLists[] =
    "  --files-from LIST\n"
    "                 also take the names that the file LIST holds, one per\n"
    "                 line, or each ended by a NUL byte with -z (\"-\": standard\n"
    "                 input); an argument @LIST does the same. A name there\n"
    "                 that does not exist gets a line and exit status 1\n";
// The sections of extract and print leave this mark out, as they take programs or a single file
// and describe no search of folders.
constexpr char kExactCase[] =
    "  --exact-case   in folders, take only names ending in \".dfm\" in small\n"
    "                 letters, as the window does\n";
#ifdef _WIN32
// This concerns names and messages. The section of print leaves the mark out and describes a
// --utf8 of its own, which concerns the strings of the form.
constexpr char kUtf8[] =
    "  --utf8         write names and messages to a file or a pipe in UTF-8\n"
    "                 rather than in the console's code page (chcp), or the\n"
    "                 system's ANSI code page without a console\n";
// "-h, --help, /?" is 14 characters after an indent of 2, so one space brings the description to
// the same column as in the other entries.
constexpr char kHelp[] = "  -h, --help, /? show this text\n";
#else
// Needed on this side too: the table in Filled names it without an #ifdef, and the sections keep
// their %UTF8% mark on every platform.
constexpr char kUtf8[] = "";
constexpr char kHelp[] = "  -h, --help     show this text\n";
#endif

// Like the other sections, it begins with the command's name alone, since UsageText and
// CommandHelp put the program's name before it. A backup's name does not keep the form's
// extension: Form1.dfm and Form1.xfm in one folder would both move to Form1.bindfm, which is how a
// backup name can be another form's too. Under status 1, the missing forms and hidden texts agree
// with the trouble that ReportLeftoversAndProblems returns.
constexpr char kConvert[] =
    "convert [OPTION]... [--] PATH...\n"
    "  Converts each binary form file under the PATHs into its text form, in\n"
    "  place. Each text is written beside its form, read back and compared\n"
    "  with the form value by value, and takes the form's name once it is on\n"
    "  disk; the form moves aside to its backup (Form1.dfm, Form1.DFM and\n"
    "  Form1.xfm to Form1.bindfm). A form whose backup name is taken, or would\n"
    "  be another form's too, is not converted. Files that are already text\n"
    "  are counted apart and are no failure, unless --rewrite or --to asks for\n"
    "  them too. Ends with the counts on standard output.\n"
    "  --to TARGET    write ansi (the text form in the code page, the default),\n"
    "                 utf8 (the text form in UTF-8 with a byte-order mark:\n"
    "                 nothing is lost) or binary (the binary form); text forms\n"
    "                 are rewritten too\n"
    "  --rewrite      rewrite text forms too: strings holding #n codes are\n"
    "                 written with their characters, everything else stays\n"
    "                 byte for byte (the backup of a text form is .txtdfm)\n"
    "  --allow-loss   rewrite a text form even where the code page cannot hold\n"
    "                 some characters (they become \"?\" or a closest fit, and\n"
    "                 its backup is kept); without it such a form is left as it\n"
    "                 is\n"
    "  --no-verify    do not read each result back to compare it with its form\n"
    "  --keep-backup  keep each backup (Form1.bindfm) beside its text; without\n"
    "                 it a backup is deleted once its text is on disk, unless\n"
    "                 characters were lost\n"
    "  --dry-run      change nothing: list the form files that would be\n"
    "                 converted, and name those that would lose characters in\n"
    "                 the code page or could not be converted\n"
    "  -z, --null     with --dry-run: end each name with a NUL byte instead of a\n"
    "                 line feed, and give the count on standard error; names\n"
    "                 in a list of files end in NUL bytes too\n"
    "  --jobs N       convert N files at a time (default: the number of cores)\n"
    "  --wait SECONDS wait up to SECONDS (default 30; 0 for none; at most\n"
    "                 86400) for a form that another program holds locked,\n"
    "                 such as another conversion, then leave it to that\n"
    "                 program; Ctrl-C ends the wait\n"
    "%CODEPAGE%"
    "%LISTS%"
    "%EXACTCASE%"
    "  -v, --verbose  name every file and what became of it (converted,\n"
    "                 already text, already in the target), and each backup\n"
    "                 kept from an earlier run\n"
    "%UTF8%"
    "%HELP%"
    "  Exit status:\n"
    "  0   every binary form file was converted, or there was nothing to do\n"
    "  1   some file was not converted (one left to a program that held it\n"
    "      too, one whose result did not read back as the form, a text form\n"
    "      that would lose characters), lost characters (its backup is kept),\n"
    "      or a folder could not be searched; a form is missing but for its\n"
    "      backup, or a backup or hidden text needs restore; with --dry-run,\n"
    "      some file would lose characters or could not be read or converted\n"
    "  2   bad usage, a PATH that does not exist, or an error that ended the run\n";

// Status 1 already says that something was found, so a failed write to standard output needs the
// separate 3 to be told apart. The --strict entry agrees with ReportLeftoversAndProblems, where
// backups kept on purpose are only counted unless `strict` is set. The line in brackets continues
// the shared description and must stay directly below %CODEPAGE%.
constexpr char kCheck[] =
    "check [OPTION]... [--] PATH...\n"
    "  Lists the binary form files under the PATHs, one per line (a damaged\n"
    "  one too), and changes nothing; backups and texts left by an interrupted\n"
    "  conversion, damaged forms and files that are no form files are named on\n"
    "  standard error.\n"
    "  -z, --null     end each name with a NUL byte instead of a line feed\n"
    "  --strict       count backups kept on purpose beside their exact texts\n"
    "                 too; without it they are no failure\n"
    "  --verify       also read each form whole (a damaged one is named with the\n"
    "                 place of the damage) and compare each kept backup with its\n"
    "                 form value by value\n"
    "  --wait SECONDS wait up to SECONDS (default 30; 0 for none) for a form\n"
    "                 that another program holds locked, such as a conversion,\n"
    "                 then name it as not checked; Ctrl-C ends the wait\n"
    "%CODEPAGE%"
    "                 (a backup is exact in the one its conversion used)\n"
    "%LISTS%"
    "%EXACTCASE%"
    "%UTF8%"
    "%HELP%"
    "  Exit status:\n"
    "  0   no binary form file, backup or leftover text was found (backups\n"
    "      kept on purpose and files that are no form files aside, unless\n"
    "      --strict)\n"
    "  1   some were found, or a file or folder could not be read; with\n"
    "      --verify, a form did not read or did not hold its backup's values\n"
    "  2   bad usage, or a PATH that does not exist\n"
    "  3   standard output could not be written\n";

// BackupLine and ReportLeftoversAndProblems send the user to this command by name, so a new name
// has to change there too. The code page matters because the text is compared with what the
// conversion wrote, and one backup can give different texts in different code pages.
constexpr char kRestore[] =
    "restore [OPTION]... [--] PATH...\n"
    "  Puts backups (.bindfm) back in place of their text form files when the\n"
    "  text is still what the conversion wrote, and removes the texts of\n"
    "  interrupted conversions. A backup goes back under its form's own name,\n"
    "  as the text beside it tells; a form named is taken whatever its\n"
    "  extension. A form changed since is left as it is.\n"
    "  A run that finds no backup says so: a convert without --keep-backup\n"
    "  deletes each backup once its text is on disk.\n"
    "  --dry-run      change nothing: list what would be restored or removed,\n"
    "                 and name on standard error what would be left, and why\n"
    "%CODEPAGE%"
    "                 (give the one the conversion used)\n"
    "  -z, --null     the names in a list of files each end in a NUL byte\n"
    "%LISTS%"
    "%EXACTCASE%"
    "%UTF8%"
    "%HELP%"
    "  Exit status:\n"
    "  0   everything found was restored, or nothing was found\n"
    "  1   something was not restored, or could not be searched\n"
    "  2   bad usage, or a PATH that does not exist\n";

// BackupLine names this command and its --codepage option as the way to drop a kept backup, so the
// two have to agree.
constexpr char kPrune[] =
    "prune [OPTION]... [--] PATH...\n"
    "  Deletes the backups (.bindfm) under the PATHs whose forms are exactly\n"
    "  their text: complete, and what each backup converts to in the code page\n"
    "  without losing a character. Lists each backup it deletes; every other\n"
    "  backup is kept, and one that needs you (the only copy of a missing form,\n"
    "  or of a form without loss) is named on standard error.\n"
    "  --dry-run      change nothing: list the backups that would be deleted\n"
    "  -z, --null     end each name with a NUL byte instead of a line feed, and\n"
    "                 give the count on standard error\n"
    "%CODEPAGE%"
    "                 (give the one the conversion used)\n"
    "%LISTS%"
    "%EXACTCASE%"
    "  -v, --verbose  also name each backup kept, and why\n"
    "%HELP%"
    "  Exit status:\n"
    "  0   every backup was deleted or kept as it should be, or none was found\n"
    "  1   a backup could not be examined or deleted, a form is missing but for\n"
    "      its backup, or a folder could not be searched\n"
    "  2   bad usage, or a PATH that does not exist\n";

// The folder's name keeps the program's extension, so Project1.exe and Project1.dll side by side
// get separate folders. With --output the programs share one folder, where a Form1 in two of them
// meets the rule on shared names. A PROGRAM that cannot be read gives status 1, while other
// sections give 2 for a PATH that does not exist.
constexpr char kExtract[] =
    "extract [OPTION]... [--] PROGRAM...\n"
    "  Writes each form that the PROGRAMs carry (.exe, .dll, .bpl, .ocx, 32 or\n"
    "  64 bit, and .res files) as a text form file, named after its root object\n"
    "  (Form1.dfm) or else its resource (TFORM1.dfm), in a new folder beside\n"
    "  each program named after it (Project1.exe.forms). A file that is there\n"
    "  is never replaced, and forms that would share a name are not written;\n"
    "  each such form is named on standard error. The program is only read.\n"
    "  Ends with the counts on standard output.\n"
    "  -o, --output FOLDER\n"
    "                 write the forms of every PROGRAM into FOLDER (made when\n"
    "                 missing)\n"
    "  --list         write nothing: list each form as PROGRAM:RESOURCE, its\n"
    "                 language, its size in bytes, its root object and class,\n"
    "                 and its file name, separated by tabs\n"
    "  --to TARGET    write ansi (the text form in the code page, the default)\n"
    "                 or utf8 (the text form in UTF-8 with a byte-order mark:\n"
    "                 nothing is lost)\n"
    "  -z, --null     the names in a list of files each end in a NUL byte\n"
    "%LISTS%"
    "%CODEPAGE%"
    "%UTF8%"
    "%HELP%"
    "  Exit status:\n"
    "  0   every form of every PROGRAM was written (or listed)\n"
    "  1   a form was not written (damaged, its name taken) or lost characters\n"
    "      to the code page; a PROGRAM could not be read, has no resources, is\n"
    "      compressed, or holds no form\n"
    "  2   bad usage\n";

// The literal is joined around two #ifdef blocks. The second one ends the declaration, so each of
// its branches needs the closing semicolon and a final line feed.
constexpr char kPrint[] =
    "print [OPTION]... [--] FILE\n"
    "  Writes the text form of FILE (\"-\": standard input) to standard output\n"
    "  and changes no file; a file that is not a binary form file is copied\n"
    "  unchanged, unless --to is given. FILE PROGRAM:RESOURCE is the form\n"
    "  RESOURCE of a program or resource file (as extract --list names it).\n"
#ifdef _WIN32
    "  To a console the characters are shown; to a file or a pipe the text goes\n"
    "  in the code page, byte for byte as convert writes it.\n"
#else
    "  To a terminal whose locale reads UTF-8 (LC_ALL, LC_CTYPE or LANG) the\n"
    "  strings go in UTF-8; to a file or a pipe the text goes in the code page,\n"
    "  byte for byte as convert writes it.\n"
#endif
    "  --to TARGET    write the values of any form, binary or text, as ansi\n"
    "                 (the text form in the code page), utf8 (the text form in\n"
    "                 UTF-8 with a byte-order mark) or binary (the binary form)\n"
    "%CODEPAGE%"
    "  --utf8         write the strings in UTF-8 instead of a code page, so that\n"
    "                 no character is lost, wherever the text goes\n"
    "  --ansi         write the strings in the code page, also to a terminal\n"
    "                 that reads UTF-8\n"
    "  --textconv     for git's diff driver: the last argument is FILE whatever\n"
    "                 it looks like, lines end in LF, the strings are in UTF-8\n"
    "                 when the locale's character set is UTF-8, and a damaged\n"
    "                 form gives the text up to the damage and one line marked\n"
    "                 \"*** quillgate-cli:\" saying why, with exit status 0\n"
    "%HELP%"
    "  Exit status:\n"
    "  0   the text was written (a warning names characters lost to the code\n"
    "      page); with --textconv also for a file that cannot be converted\n"
    "  1   FILE could not be read or converted, or standard output could not\n"
    "      be written\n"
    "  2   bad usage\n"
#ifdef _WIN32
    "  A reader that stops early (\"| more\" left with q) ends print quietly,\n"
    "  with exit status 1.\n";
#else
    "  A reader that stops early (\"| head\") ends print quietly by SIGPIPE, as\n"
    "  it ends cat.\n";
#endif

// Works on its own copy, so the constants stay as they are. A mark that is misspelled in a section
// or missing from the table raises no error and is shown to the user.
std::string Filled(std::string text) {
  // The parts are filled in this order, so a value could hold a mark from further down the table
  // and still have it replaced, but not one from above. A shared description brings its own line
  // feed, which is why the sections write none after a mark.
  const struct {
    const char* mark;
    const char* value;
  } kParts[] = {{"%CODEPAGE%", kCodePage},
                {"%EXACTCASE%", kExactCase},
                {"%LISTS%", kLists},
                {"%UTF8%", kUtf8},
                {"%HELP%", kHelp}};
  for (const auto& part : kParts) {
    // Each search starts again from the beginning and the loop ends when the mark is gone, so a
    // mark used twice is filled twice. A value that held its own mark would keep the loop running
    // for ever. `at` gets its first value in the condition.
    for (std::size_t at; (at = text.find(part.mark)) != std::string::npos;) {
      text.replace(at, std::string(part.mark).size(), part.value);
    }
  }
  return text;
}

// The result points to a constant that lasts as long as the program, so there is nothing to free.
// With no default case, compilers that check enum switches can point out a Command that has no
// section.
const char* SectionOf(Command command) {
  switch (command) {
    case Command::kConvert: return kConvert;
    case Command::kCheck: return kCheck;
    case Command::kRestore: return kRestore;
    case Command::kPrint: return kPrint;
    case Command::kPrune: return kPrune;
    case Command::kExtract: return kExtract;
  }
  // Only a value outside the enumerators gets here. Filled makes a std::string of the result, so
  // it must not be a null pointer.
  return "";
}

}  // namespace

std::string UsageText() {
  std::string text = kIntro;
  // This list sets the order of the full help and is kept by hand. A new command needs an entry
  // here besides its case in SectionOf; if it is forgotten, CommandHelp knows the command but the
  // full help silently leaves it out.
  for (Command command : {Command::kConvert, Command::kCheck, Command::kRestore, Command::kPrune,
                          Command::kExtract, Command::kPrint}) {
    // The text so far ends in a line feed, so one more makes a blank line between sections.
    text += "\n";
    text += "quillgate-cli " + Filled(SectionOf(command));
  }
  return text;
}

// For check the first line reads "Usage: quillgate-cli check [OPTION]... [--] PATH...", since the
// section itself supplies the command's name.
std::string CommandHelp(Command command) {
  return "Usage: quillgate-cli " + Filled(SectionOf(command));
}

}  // namespace quillgate::cli
