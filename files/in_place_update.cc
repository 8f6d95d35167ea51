#include "files/in_place_update.h"

#include <cerrno>
#include <utility>

#include "files/backup_names.h"
#include "files/form_names.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

constexpr char kChangedMeanwhile[] =
    "it was changed by another program while it was being converted; it is left as it is";

}  // namespace

Naming CheckNaming(const std::string& path, const PathAttributes& attributes, std::string* reason) {
  // Asked twice: a failure of the moment is never taken for a removal, nor
  // for a reason to leave a file behind.
  int missing = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string failure;
    std::optional<PathAttributes> now = ReadPathAttributes(path, &failure);
    if (now) return now->SameFile(attributes) ? Naming::kSame : Naming::kOther;
    if (errno == ENOENT) {
      ++missing;
    } else if (reason != nullptr) {
      *reason = failure;
    }
  }
  return missing == 2 ? Naming::kGone : Naming::kUnknown;
}

InPlaceUpdate::InPlaceUpdate(std::string path, OpenedForm form) : form_(std::move(form)) {
  report_.path = std::move(path);
}

InPlaceUpdate::~InPlaceUpdate() { Undo(); }

void InPlaceUpdate::RemoveHiddenText() {
  text_.reset();
  if (temporary_.empty()) return;
  if (!DeleteFile(temporary_)) {
    const std::string reason = LastErrorText();
    if (state_ == State::kFailed) {
      report_.failure += "; its unfinished text " + temporary_ + " could not be removed (" + reason +
                         "): remove it yourself";
    }
  }
  temporary_.clear();
}

void InPlaceUpdate::Fail(std::string why) {
  state_ = State::kFailed;
  report_.outcome = FileOutcome::kFailed;
  report_.failure = std::move(why);
  RemoveHiddenText();
  form_.file.Close();
}

void InPlaceUpdate::Undo() {
  if (state_ != State::kLocked && state_ != State::kStaged) return;
  state_ = State::kUndone;
  RemoveHiddenText();
  form_.file.Close();
}

void InPlaceUpdate::Stage() {
  if (!form_.IsBinary()) {
    state_ = State::kFailed;
    report_.outcome = FileOutcome::kNotBinary;
    report_.failure = kNotBinaryFormFile;
    form_.file.Close();
    return;
  }
  const std::string& path = report_.path;
  backup_ = ReplaceExtension(path, kBackupExtension);
  try {
    text_.emplace(FileStream::CreateTemporary(TemporaryTextPrefix(path), &temporary_));
  } catch (const EFCreateError& error) {
    // The user knows the form and its folder, not the hidden name; the form
    // itself is there, so the folder is what refused.
    const std::string folder = FolderOf(path);
    return Fail("cannot create its text in " + (folder.empty() ? std::string(".") : folder) +
                (error.Reason().empty() ? "" : ": " + error.Reason()));
  }
  // A private form stays private; a read-only one read-only.
  const PathAttributes& form = form_.attributes;
  text_attributes_ = ReadDescriptorAttributes(text_->Descriptor());
  if (!text_attributes_ ||
      !text_->TakeOwnerAndMode(form.owner, form.group, form.mode, &*text_attributes_)) {
    return Fail("cannot give its text the permissions of the form: " + LastErrorText());
  }
  // It was locked right after it was made; a restore that came in between
  // may have taken it for the text of an interrupted run.
  std::string reason;
  switch (CheckNaming(temporary_, *text_attributes_, &reason)) {
    case Naming::kSame:
      break;
    case Naming::kGone:
    case Naming::kOther:
      temporary_.clear();  // not ours to remove any more
      return Fail(EFCreateError::ForPath(path).Message() +
                  ": its text was removed by another program as it was created");
    case Naming::kUnknown:
      return Fail("cannot make sure that its text " + temporary_ + " is still there: " + reason);
  }
  try {
    ReadAheadStream reader(form_.file, std::move(form_.head), form_.head_size);
    WriteBehindStream writer(*text_);
    ConvertBinaryForm(reader, writer, &report_.stats);
    writer.Flush();
  } catch (const EStreamError& error) {
    return Fail(error.MessageWithPlace());
  } catch (...) {
    Undo();
    throw;
  }
  // The move would refuse to replace what answers to the backup name: the
  // form is refused now, with what holds the name, before anything moves.
  if (std::string refusal = BackupNameRefusal(path); !refusal.empty()) return Fail(std::move(refusal));
  state_ = State::kStaged;
}

void InPlaceUpdate::FailFlush(const std::string& reason) {
  Fail("cannot flush its text to disk: " + reason);
}

void InPlaceUpdate::Move() {
  const std::string& path = report_.path;
  std::string failure;
  std::optional<PathAttributes> now = ReadPathAttributes(path, &failure);
  if (!now && errno != ENOENT) {
    return Fail("cannot make sure that it is unchanged before it moves: " + failure +
                "; it is left as it is");
  }
  if (!now || !now->SameContents(form_.attributes)) return Fail(kChangedMeanwhile);
  std::string reason;
  switch (CheckNaming(temporary_, *text_attributes_, &reason)) {
    case Naming::kSame:
      break;
    case Naming::kGone:
    case Naming::kOther:
      temporary_.clear();  // not ours to remove any more
      return Fail("its text was removed by another program before it could take its place");
    case Naming::kUnknown:
      return Fail("cannot make sure that its text " + temporary_ +
                  " is still there before it takes its place: " + reason);
  }
  if (!MoveFileNoReplace(path, backup_)) {
    return Fail("cannot move it to " + backup_ + ": " + LastErrorText());
  }
  // The form goes back under its name when anything below goes wrong; a
  // name that refuses it leaves it under the backup name, and says so.
  auto move_back = [this, &path](std::string why) {
    if (!MoveFileNoReplace(backup_, path)) {
      why += "; its binary form file is left as " + backup_ + " (" + LastErrorText() + ")";
      Fail(std::move(why));
      report_.backup = BackupFate::kHoldsForm;
      return;
    }
    Fail(std::move(why));
  };
  switch (CheckNaming(backup_, form_.attributes, &reason)) {
    case Naming::kSame:
      break;
    case Naming::kUnknown:
      return move_back("cannot make sure that it moved to " + backup_ + ": " + reason);
    case Naming::kGone:
    case Naming::kOther:
      // Another file took the form's place just before the move.
      return move_back(kChangedMeanwhile);
  }
  if (!MoveFileNoReplace(temporary_, path)) {
    const int error = errno;
    const std::string why = LastErrorText();
    if (error == EEXIST && ReadPathAttributes(path)) {
      // Another file answers to the path once the form has left it: a new
      // one, or, where names are matched whatever their letter case (Windows,
      // Wine), one whose name differs from the form's only in case.
      Fail("another file answers to the name " + path +
           " (one made while it was being converted, or one whose name differs only in letter "
           "case) and is left as it is; its binary form file is " + backup_);
      report_.backup = BackupFate::kHoldsForm;
      return;
    }
    return move_back("cannot move its text into place: " + why);
  }
  temporary_.clear();
  state_ = State::kMoved;
  report_.outcome = FileOutcome::kConverted;
}

std::optional<FileStream> InPlaceUpdate::Commit(bool keep_backup, const std::string& names_failure) {
  state_ = State::kCommitted;
  text_.reset();
  report_.backup_kept = true;
  if (!names_failure.empty()) {
    report_.backup = BackupFate::kKeptUnflushed;
    report_.failure = "cannot make sure that its text is on disk (" + names_failure + ")";
    return std::nullopt;
  }
  if (report_.stats.lost_characters > 0) {
    report_.backup = BackupFate::kKeptForLoss;
    return std::nullopt;
  }
  if (keep_backup) {
    report_.backup = BackupFate::kKeptAsAsked;
    return std::nullopt;
  }
  // Only the very file that was converted is deleted.
  std::string reason;
  switch (CheckNaming(backup_, form_.attributes, &reason)) {
    case Naming::kSame:
      if (DeleteFile(backup_)) break;
      report_.backup = BackupFate::kNotDeleted;
      report_.failure = "its binary form file " + backup_ + " could not be deleted: " + LastErrorText();
      return std::nullopt;
    case Naming::kGone:
      break;  // removed by someone else: as good as deleted
    case Naming::kOther:
      report_.backup = BackupFate::kNotDeleted;
      report_.failure = backup_ + " is no longer its binary form file, so it was not deleted";
      return std::nullopt;
    case Naming::kUnknown:
      report_.backup = BackupFate::kNotDeleted;
      report_.failure = "its binary form file " + backup_ +
                        " could not be checked before its deletion, so it was not deleted: " + reason;
      return std::nullopt;
  }
  report_.backup = BackupFate::kDeleted;
  report_.backup_kept = false;
  return std::move(form_.file);
}

}  // namespace quillgate
