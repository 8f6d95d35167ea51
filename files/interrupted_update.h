// Undoing a conversion, and mending what an interrupted one left.
//
// An in-place update (files/in_place_update.h) leaves, at any moment it
// stops, the form as it was, its text, or the form under its backup name
// with nothing, part of its text or all of it under its own name; besides,
// maybe, the hidden file its text was being written to. A backup goes back
// only when what holds the form's name is one of those, so that nobody's
// later edit is ever lost. The command line's restore and the window share
// these steps.
#pragma once

#include <string>

namespace quillgate {

struct RepairReport {
  enum class Outcome {
    kRestored,  // the backup is back under `form`
    kRemoved,   // the hidden text is gone
    kGone,      // nothing there any more: another restore or conversion saw to it
    kLeft,      // left as it was; `line` says why, naming the files
  };
  Outcome outcome = Outcome::kLeft;
  std::string form;
  std::string line;
};

// Puts the binary form file `backup` back under its form's name (`form`,
// else FormOfBackup's, files/backup_names.h), where that name holds
// nothing, nothing but a partial text, or exactly the text that the backup
// converts to in the current code page or, failing that, in another one
// (ExamineBackup). Leaves it, saying why, when another process holds it,
// when it is no binary form file, when the form was changed after the
// conversion or is a binary form file again, or when the system refuses a
// step.
RepairReport RestoreBackup(const std::string& backup, const std::string& form = {});

// What a backup found on a later run is, so that it can be named for what
// it is, and dropped when it is of no more use.
struct BackupState {
  enum class Kind {
    kFormMissing,  // nothing under its form's name: a conversion stopped between its moves
    kExact,        // its form is exactly the text it converts to, nothing lost
    kDropped,      // kExact, and deleted as asked
    kLossy,        // its form is its text, but characters were lost: the only copy without loss
    kFormChanged,  // its form is another text than the one it converts to
    kFormBinary,   // its form is a binary form file again, newer than it
    kNotBinary,    // named as a backup, but no binary form file
    kGone,         // nothing there any more
    kUnknown,      // cannot be told; `reason` says why, naming the files
  };
  Kind kind = Kind::kUnknown;
  std::string form;    // the form it belongs to
  std::string reason;  // for kUnknown, and for kExact when it could not be dropped
  // A code page in which its form is exactly its text (the one in force
  // when it is one; several may be): for kExact and kLossy, and for
  // kFormChanged when it is another than the one in force (then the backup
  // gives its form back in such a one alone). 0 otherwise, and for a UTF-8
  // text, which no code page changes.
  int code_page = 0;
};

// Tells what `backup` is by converting it and comparing the text with what
// its form holds (`form`, else FormOfBackup's): in the current code page,
// then in every other that can be chosen, so that a conversion that lost
// characters in one code page is known for what it is in any other.
//   the rule: a backup is the only copy without loss (kLossy) when its
//   form is, byte for byte, the text that it converts to in some code page,
//   and characters were lost there; one that converts to it without loss
//   in some code page does not count as lossy.
// With `drop`, a backup that is kExact is deleted while it is held locked
// (kDropped); one that cannot be deleted stays kExact with `reason` set.
//   B.bindfm, no B.dfm                       -> kFormMissing, form "B.dfm"
//   B.bindfm, B.dfm its text, nothing lost   -> kExact
//   B.bindfm, B.xfm its text, nothing lost   -> kExact, form "B.xfm"
//   "object Form1..." named B.bindfm         -> kNotBinary
//   B.bindfm, B.dfm its text in 1252 with "?" for characters that 1252
//     lacks, examined in 932                 -> kLossy
BackupState ExamineBackup(const std::string& backup, bool drop = false,
                          const std::string& form = {});

// Why the file `temporary`, named as the hidden text of a conversion
// (".F.dfm.quillgate-XXXXXX"), is not one that a conversion of ours left;
// empty when it is. The rule: it is ours when
//  - it is empty (made, never written);
//  - it begins as a form does (a text form, a binary one for a run that
//    writes binary forms, or a start of "object ") and the first line of
//    its text, which names the form's object and class, is that of the
//    form it names: the form under the name F, or F's backup beside it
//    (a text cut within its first line: a start of that line);
//  - it begins as a form does, and its form's name was cut to fit the
//    hidden name, so that no form can be compared;
//  - it begins as a form does, but is no whole form, and neither F nor its
//    backup is there: the start of a text is a copy of nothing.
// Anything else is someone's file and stays; a whole form while neither F
// nor its backup is there may be the only copy of F.
//   ".B.dfm.quillgate-a1b2c3" holding "notes"            -> "... it holds no form; ..."
//   ".B.dfm.quillgate-a1b2c3", the start of B.dfm's text -> ""
// `*only_copy`, when given, tells that last case.
std::string NotOurHiddenText(const std::string& temporary, bool* only_copy = nullptr);

// Removes the hidden text `temporary` of an interrupted conversion, unless
// a conversion at work holds it, or it is not ours (NotOurHiddenText).
RepairReport RemoveHiddenText(const std::string& temporary);

}  // namespace quillgate
