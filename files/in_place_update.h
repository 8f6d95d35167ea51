// One form file converted in place, so that nothing a user holds is ever
// lost. An update goes through these states, one way, and each says what
// lies on disk:
//
//   kLocked     The form is open under its own name, locked against other
//               converters and restores, and known to be the file that the
//               name gives; its first block is read. Nothing changed.
//   kStaged     Its complete text lies beside it in a hidden file
//               (TemporaryTextPrefix), with the form's owner and mode; the
//               form is still under its name, still locked. The text may not
//               be on disk yet.
//   kMoved      The text was on disk; the form moved to its backup name
//               (ReplaceExtension(path, ".bindfm")), and its text took its
//               name. Neither move replaced anything. The new names may not
//               be on disk yet.
//   kCommitted  The new names were on disk (or could not be made so, and
//               then the backup stays); the backup deleted, or kept as the
//               report's `backup` says. Final.
//   kFailed     Not converted; the form is as it was under its name (or, in
//               the one case that `backup` is kHoldsForm, under its backup
//               name), and the hidden text is removed or named in `failure`.
//               Final.
//   kUndone     Given up before the moves, unreported: the hidden text is
//               removed and the form is as it was. Final.
//   kTried      A dry run's end (ConversionRequest::dry_run): every step
//               before the first change was taken, and the report tells
//               what the real run would have made of the form (kConverted,
//               lost characters and all); nothing changed. Final.
//
// A kill at any moment leaves the form as its binary form file, its
// complete text, or its binary form file under the backup name with nothing
// or its complete text under its own name, and maybe the hidden text beside
// it; RestoreBackup and RemoveHiddenText (files/interrupted_update.h) mend
// the last ones. Every step that leaves the form otherwise than converted
// says why in the report, in the words the user reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "conversion/form_conversion.h"
#include "conversion/text_form_writer.h"
#include "files/form_file_io.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate {

// What a conversion makes of a form.
struct ConversionRequest {
  // What is written: the ANSI text form (as the window and the default
  // command line write it), the UTF-8 text form, or the binary form.
  FormTarget target = FormTarget::kAnsi;
  // Text forms are rewritten too: in a text target, their #n codes become
  // characters (RewriteTextForm); in the binary target, they become binary.
  bool text_forms = false;
  // A text form is rewritten even where the code page loses characters (its
  // backup is kept); otherwise it is left as it is, with a line.
  bool allow_loss = false;
  // Each result is read back from disk with the other reader and its
  // values compared with the form's before the form is touched.
  bool verify = true;
  // A dry run: Stage goes through every step and refusal of the real one
  // up to its first change, converting into nothing, and ends in kTried;
  // nothing is written but the hidden text that tries the folder, removed
  // at once. Its report is the real run's prediction, in the real run's
  // words.
  bool dry_run = false;
};

enum class FileOutcome {
  kConverted,  // the path holds the text form (or, for the binary target, the binary one)
  kNotBinary,  // a text form file (not to be rewritten); untouched
  kNotForm,    // no form file at all (an empty file, an image); untouched,
               // `failure` says what it is (NoFormWords, files/form_file_io.h)
  kUnchanged,  // already in the target: a text form whose rewrite is itself,
               // or a binary form with the binary target; untouched
  kFailed,     // not converted; `failure` says why
  kBusy,       // another process held the file beyond the wait; left to it
  kSameFile,   // another name of the run reaches the same file, which is
               // taken under that name (SecondNames, files/form_file_batch.h);
               // untouched, `failure` says which
};

// What became of a form's backup.
enum class BackupFate {
  kNone,           // there is none: not converted, nothing moved
  kDeleted,        // its text and the new names on disk, the backup deleted
  kKeptAsAsked,    // kept, as the user asked
  kKeptForLoss,    // kept: characters were lost, the original lives there
  kKeptUnflushed,  // kept: the new names could not be made sure to be on
                   // disk (`failure` says why)
  kNotDeleted,     // should have gone, but could not (`failure` says why)
  kHoldsForm,      // not converted, and the form lies under its backup name
                   // because its own name could not take it back
};

// What became of one file.
struct FileConversionReport {
  std::string path;
  FileOutcome outcome = FileOutcome::kFailed;
  // Characters the code page could not hold, written as "?" or as a
  // closest fit.
  ConversionStats stats;
  // Why the file was not converted: "not a binary form file", the message of
  // the stream error met, or what changed under the conversion's feet. For
  // a converted file, why its backup stays when it should have gone.
  std::string failure;
  BackupFate backup = BackupFate::kNone;
  // The backup's name, once the form has one (.bindfm, or .txtdfm for a
  // text form).
  std::string backup_path;
  // The backup remains beside the converted text, whatever the reason.
  bool backup_kept = false;
  // For a converted file: what of the form's owner, group and permissions
  // its text could not keep (PermissionsNotKept); empty when it kept all.
  std::string permissions;
};

// FileConversionReport::failure for a text form file that is not rewritten.
inline constexpr const char kNotBinaryFormFile[] = "not a binary form file";
// ... and for a form that is already in its target.
inline constexpr const char kAlreadyInTarget[] = "already in its target";


class InPlaceUpdate {
 public:
  enum class State { kLocked, kStaged, kMoved, kCommitted, kFailed, kUndone, kTried };

  // Starts in kLocked with `form`, opened from `path` with an exclusive lock
  // (OpenFormFile with FileLock::kExclusive and a whole first block).
  InPlaceUpdate(std::string path, OpenedForm form, ConversionRequest request = {});
  // Undoes what is not committed.
  ~InPlaceUpdate();
  InPlaceUpdate(const InPlaceUpdate&) = delete;
  InPlaceUpdate& operator=(const InPlaceUpdate&) = delete;

  State GetState() const { return state_; }
  const FileConversionReport& Report() const { return report_; }
  const std::string& Path() const { return report_.path; }

  // kLocked -> kStaged: writes the text beside the form, and reads it back
  // to compare its values with the form's (ConversionRequest::verify).
  // -> kFailed when the form is a text form (kNotBinary), no form at all
  // (kNotForm) or already in its target (kUnchanged), for a damaged binary
  // form (its signature near its start, FileKind::kDamagedBinaryForm), for
  // a hidden text that cannot be made or kept, a
  // stream error, a result that does not hold the form's values, a rewrite
  // that would lose characters, or, its text written, when something
  // answers to its backup name (BackupNameRefusal, files/backup_names.h).
  // Raises every other error (EInvalidOp, std::bad_alloc) after undoing
  // (kUndone). In a dry run, -> kTried instead of kStaged, or -> kFailed
  // for the same refusals (a result that does not read back aside, which
  // only the disk can tell).
  void Stage();

  // In kStaged and kMoved: the text's descriptor, for the flush that puts
  // it on disk before the form moves (and tells, flushed again with later
  // texts, whether its new name reached the disk with theirs).
  int TextDescriptor() const { return text_->Descriptor(); }
  // kStaged -> kFailed: the text could not be flushed, for `reason`.
  void FailFlush(const std::string& reason);

  // kStaged -> kMoved: re-checks that the form is unchanged and the hidden
  // text still ours, moves the form to its backup name and the text into
  // its place. -> kFailed otherwise, the form put back.
  void Move();

  // kMoved -> kCommitted, once the names' flush is done: `names_failure` is
  // empty when they are on disk, else the system's reason, and then the
  // backup stays. Otherwise the backup is deleted unless `keep_backup` or
  // characters were lost. Gives the form's descriptor when its backup was
  // deleted: the last close of a deleted file may wait for the device, and
  // the caller may leave it to another thread.
  std::optional<FileStream> Commit(bool keep_backup, const std::string& names_failure);

  // Any state before kMoved -> kUndone. In kMoved the text stays in place
  // and the backup beside it. Nothing is reported.
  void Undo();

 private:
  // -> kFailed for `why`; the hidden text removed, the form let go.
  void Fail(std::string why);
  // Removes the hidden text, if any; a removal that fails is told in
  // `failure`.
  void RemoveHiddenText();
  // A dry run's steps after the folder took (and gave back) the hidden
  // text: the conversion into nothing and the backup name; -> kTried, or
  // kFailed.
  void TryTheRest(FormKind kind);
  // Writes the result to the hidden text (in a dry run, to nothing); false
  // after Fail.
  bool WriteResult(FormKind kind);
  // Reads the hidden text back and compares its values with the form's;
  // false after Fail.
  bool Verify(FormKind kind);

  ConversionRequest request_;
  // The form's bytes when they are at hand whole (a text form, read whole
  // to be rewritten; a binary one that its first block holds), and what a
  // text form becomes.
  std::string source_text_;
  std::string source_values_;  // the values of a text form, once read
  std::string result_;
  std::uint64_t written_digest_ = 0;  // of what WriteResult wrote
  std::size_t written_size_ = 0;

  State state_ = State::kLocked;
  FileConversionReport report_;
  OpenedForm form_;
  std::string backup_;
  std::optional<FileStream> text_;
  std::optional<PathAttributes> text_attributes_;
  std::string temporary_;  // the hidden text's name while it is ours
};

// What of the owner, group and permission bits of `form` the file of
// `text` lacks, in the words of a line; empty when it has them all. Only
// root may give a file away, and others only a group they belong to:
//   group 100 and 0664 wanted, group 0 and 0604 had ->
//     "the form's group 100 and permissions 0664 could not be kept: its text
//      has group 0 and permissions 0604"
std::string PermissionsNotKept(const PathAttributes& form, const PathAttributes& text);

// How sure one can be that `path` still names the file of `attributes`.
enum class Naming {
  kSame,     // it does
  kGone,     // nothing is there (asked twice)
  kOther,    // another file is there
  kUnknown,  // the system would not tell; `*reason` receives why
};
Naming CheckNaming(const std::string& path, const PathAttributes& attributes, std::string* reason);

}  // namespace quillgate
