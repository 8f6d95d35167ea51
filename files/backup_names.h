// Which form a backup belongs to, and which forms may take a backup name.
//
// A form's backup lies beside it under ReplaceExtension(form, ".bindfm"),
// whatever the form's extension: "Main.dfm", "Main.DFM", "Main.frm" and
// "Main" all have "Main.bindfm"; a text form that is rewritten or made
// binary has "Main.txtdfm". So that no form ever takes another's
// backup, or is put back under another's name, two forms that would share
// one are refused before anything of theirs moves, a form whose backup name
// holds something is refused, and a backup's form is told by what lies
// beside it rather than by its name alone.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillgate {

// The first line of a form's text without its line end or byte-order
// mark: of a text form as it stands, of a binary form as it converts (when
// `binary` allows); the line that names the form's object and class, which
// an edit seldom changes. Empty when the file is none of those, cannot be
// read, or does not convert that far; `*failure`, when given, then receives
// the system's reason if the file could not be opened or read.
std::string FirstTextLine(const std::string& path, bool binary = true,
                          std::string* failure = nullptr);

// The form whose backup `backup` is, and what told it.
struct BackupOwner {
  // Empty when the folder could not be listed whole.
  std::string form;
  // Told by what lies beside the backup: a file that begins as the backup's
  // text, or the hidden text of a conversion stopped between its two
  // moves. Otherwise the names alone told, and another form's file may
  // answer to the name chosen.
  bool told_by_files = false;
};

// The form whose backup `backup` is. Every file beside it that has it as
// its backup name ("Form1.dfm", "Form1.DFM", "Form1.xfm", "Form1" for
// "Form1.bindfm") may be; the form is, in this order,
//  - the one whose text begins with the first line of the text that the
//    backup converts to (the form's object and class, which an edit
//    seldom changes): a form that was converted, whatever its name;
//  - the one that a hidden text beside the backup carries (".Form1.xfm.
//    quillgate-XXXXXX"), left by a conversion stopped between its moves;
//  - the one whose extension is ".dfm" in some letter case;
//  - else "Form1.dfm".
//   "p/U.bindfm" beside "p/U.xfm", its text, and "p/U.pas"  -> "p/U.xfm", told by files
//   "p/A.bindfm" beside "p/A.DFM", its text, and "p/A.dfm"  -> "p/A.DFM", told by files
//   "p/B.bindfm" beside "p/.B.frm.quillgate-a1b2c3"         -> "p/B.frm", told by files
//   "p/C.bindfm" beside "p/C.dfm", edited since             -> "p/C.dfm"
// When the folder cannot be listed whole the form is empty and
// `*failure`, when given, receives the system's reason.
BackupOwner FormOfBackup(const std::string& backup, std::string* failure = nullptr);

// The backup of the form named `form`, whatever its extension:
// ReplaceExtension(form, ".bindfm"). Empty, with `*why` set, when there is
// none, or when what lies beside it tells that it is another form's:
//   "p/U.pas has no backup p/U.bindfm"
//   "p/U.pas has no backup: p/U.bindfm is the backup of p/U.xfm"
std::string BackupOfForm(const std::string& form, std::string* why);

// Why the form at `form` may not move to its backup name, told before
// anything is written; empty when nothing answers to that name (a link
// that leads nowhere answers too):
//   "its backup name p/A.bindfm is the backup of p/A.DFM"
//   "its backup name p/b.bindfm is taken"
// `extension`: the backup's, ".bindfm" for a binary form, ".txtdfm" for a
// text form that is rewritten or made binary.
std::string BackupNameRefusal(const std::string& form, const char* extension = ".bindfm");

// The forms among `forms` that would share a backup name with another of
// them, each with why it is not converted; every one of them is refused,
// so that neither takes the other's backup, whichever comes first. A
// binary form takes a .bindfm backup when `binary_forms` (not when the run
// writes binary forms), a text form a .txtdfm one when `text_forms` (a run
// that rewrites them); any other file, or a name that holds nothing, takes
// none and is left out; a file that cannot be read may be a binary form and
// stays in. Names are compared as the system compares them.
//   {"p/A.DFM", "p/A.dfm"}, both binary ->
//     {"p/A.DFM", "its backup name p/A.bindfm is also that of p/A.dfm; rename one of the two to convert both"},
//     {"p/A.dfm", "its backup name p/A.bindfm is also that of p/A.DFM; rename one of the two to convert both"}
std::map<std::string, std::string> SharedBackupNames(const std::vector<std::string>& forms,
                                                     bool binary_forms = true,
                                                     bool text_forms = false);

}  // namespace quillgate
