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

// The form whose backup `backup` is: "Form1.dfm", or the one form beside it
// whose name differs from that only in the letter case of its extension
// ("Form1.DFM"), since both have the backup "Form1.bindfm"; with neither
// there, the name that a hidden text beside it carries (".Form1.DFM.
// quillgate-XXXXXX", left by a conversion stopped between its two moves),
// else "Form1.dfm".
//   "p/B.bindfm" beside "p/.B.DFM.quillgate-a1b2c3" -> "p/B.DFM"
// Empty when the folder could not be listed whole; `*failure`, when given,
// then receives the system's reason.
std::string FormOfBackup(const std::string& backup, std::string* failure = nullptr);

// Puts the binary form file `backup` back under its form's name, where that
// name holds nothing, nothing but a partial text, or exactly the text that
// the backup converts to in the current code page. Leaves it, saying why,
// when another process holds it, when it is no binary form file, when the
// form was changed after the conversion, or when the system refuses a step.
RepairReport RestoreBackup(const std::string& backup);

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
  std::string form;    // the form it belongs to (FormOfBackup)
  std::string reason;  // for kUnknown, and for kExact when it could not be dropped
};

// Tells what `backup` is by converting it, in the current code page, and
// comparing the text with what its form holds. With `drop`, a backup that
// is kExact is deleted while it is held locked (kDropped); one that cannot
// be deleted stays kExact with `reason` set.
//   B.bindfm, no B.dfm                       -> kFormMissing, form "B.dfm"
//   B.bindfm, B.dfm its text, nothing lost   -> kExact
//   "object Form1..." named B.bindfm         -> kNotBinary
BackupState ExamineBackup(const std::string& backup, bool drop = false);

// Removes the hidden text `temporary` of an interrupted conversion, unless
// a conversion at work holds it.
RepairReport RemoveHiddenText(const std::string& temporary);

}  // namespace quillgate
