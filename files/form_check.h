// A form file read again whole, and a kept backup compared with its form:
// what check --verify asks of every form and backup it finds.
#pragma once

#include <string>

namespace quillgate {

// What is wrong with the form file at `path` read whole: a binary form that
// does not convert, a text form that does not read (with the place of the
// damage); empty when it reads as a form, or is no form at all.
//   "Stream read error (at byte 40, in Form1, property Left)"
//   "Syntax error on line 3, column 9: value expected, not ')'"
// The file is read under a shared lock; `locked`: the caller holds it
// locked already, and it is read without one.
std::string CheckFormFile(const std::string& path, bool locked = false);

// Whether the form at `form` holds the values of its kept backup `backup`
// (the form as it was before its conversion): empty when it does, else
// what differs or why they cannot be compared. Strings are compared in the
// encoding of the form's text (a closest fit in the code page is no
// difference there: it is reported as a loss, not here).
//   "Form1.Caption: the string differs"
std::string CompareBackupWithForm(const std::string& backup, const std::string& form);

}  // namespace quillgate
