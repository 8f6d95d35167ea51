// The application's title and the text of its one error box: the caption
// and the words that every window of the application shows the same way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillgate {

// How the window's toolkit or the system maps the letter case of UTF-8
// text: they know the letters of every script, the standard library does
// not.
struct LetterCase {
  std::function<std::string(std::string_view)> upper;
  std::function<std::string(std::string_view)> lower;
};

// The title derived from the executable's path (UTF-8): the name after the
// last folder separator, cut before its first "." (not its last), its first
// character in capitals (executables on Linux are named in lower case) and
// the rest in lower case.
//   "/usr/bin/quillgate"    -> "Quillgate"
//   "/opt/CONVERT.TOOL.EXE" -> "Convert"
//   "./qGate"               -> "Qgate"
//   "/x/.hidden"            -> ""
std::string ApplicationTitleFromPath(std::string_view path, const LetterCase& letter_case);

// The title fixed at start-up (UTF-8): the caption of every error box and
// summary, and the application's name on the task bar. Empty until set.
const std::string& ApplicationTitle();
void SetApplicationTitle(std::string title);

// The text of the error box: the message, and a "." after it when it is not
// empty and its last byte is greater than "." by character code.
//   "Unable to create directory" -> "Unable to create directory."
//   "Stream read error."         -> "Stream read error."
//   "Overwrite?"                 -> "Overwrite?."
//   "(none)"                     -> "(none)"
std::string ErrorBoxText(const std::string& message);

// The message of the exception being handled, for the error box; call only
// inside a catch block. The message of a std::exception, else:
//   std::bad_alloc -> "Out of memory";  anything else -> "Unknown error"
// A file that another program held locked beyond the wait (EFOpenError,
// SystemError() EWOULDBLOCK) gets a second paragraph that says so:
//   "Cannot open file /p/a.dfm.\r\rAnother program holds this file locked;
//   convert it once that program has let go of it"
std::string MessageOfCurrentException();

// The main window's title during a wait for a form that another program
// holds, after its usual `title`:
//   ("Quillgate", "/p/Main.dfm") -> "Quillgate - waiting for Main.dfm, held by another program"
std::string WaitingTitle(const std::string& title, const std::string& path);

}  // namespace quillgate
