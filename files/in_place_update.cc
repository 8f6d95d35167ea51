#include "files/in_place_update.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "conversion/form_compare.h"
#include "conversion/form_reader.h"
#include "conversion/lost_characters.h"
#include "conversion/text_form_rewriter.h"
#include "files/backup_names.h"
#include "files/form_names.h"
#include "platform/code_page.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

constexpr char kChangedMeanwhile[] =
    "it was changed by another program while it was being converted; it is left as it is";

static_assert(std::endian::native == std::endian::little, "the digest reads words as bytes");

// A digest of a byte sequence, the same however it is cut into writes, so
// that what the disk gives back can be told from what was written without
// keeping a copy. Eight bytes at a time.
class ContentDigest {
 public:
  void Add(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count > 0 && pending_ > 0) {
      word_ |= std::uint64_t{*bytes++} << (8 * pending_);
      --count;
      if (++pending_ == 8) Mix();
    }
    for (; count >= 8; count -= 8, bytes += 8) {
      std::memcpy(&word_, bytes, 8);
      Mix();
    }
    for (; count > 0; --count) {
      word_ |= std::uint64_t{*bytes++} << (8 * pending_);
      ++pending_;
    }
  }
  std::uint64_t Value() const {
    std::uint64_t h = hash_ ^ (word_ + pending_ * 0x9E3779B97F4A7C15ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
  }

 private:
  void Mix() {
    hash_ = (std::rotl(hash_, 23) ^ word_) * 0x9E3779B97F4A7C15ull;
    word_ = 0;
    pending_ = 0;
  }
  std::uint64_t hash_ = 0x243F6A8885A308D3ull;
  std::uint64_t word_ = 0;
  unsigned pending_ = 0;
};

// Passes writes on and keeps their digest.
class DigestingStream : public ByteStream {
 public:
  explicit DigestingStream(ByteStream& to) : to_(to) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::size_t written = to_.Write(buffer, count);
    digest_.Add(buffer, written);
    count_ += written;
    return written;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return to_.Seek(offset, origin); }
  const ContentDigest& Digest() const { return digest_; }
  std::size_t Count() const { return count_; }

 private:
  ByteStream& to_;
  ContentDigest digest_;
  std::size_t count_ = 0;
};

}  // namespace

std::string PermissionsNotKept(const PathAttributes& form, const PathAttributes& text) {
  std::vector<std::string> wanted;
  std::vector<std::string> had;
  auto octal = [](FileMode mode) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04o", static_cast<unsigned>(mode & 07777));
    return std::string(digits);
  };
  if (form.owner != text.owner) {
    wanted.push_back("owner " + std::to_string(form.owner));
    had.push_back("owner " + std::to_string(text.owner));
  }
  if (form.group != text.group) {
    wanted.push_back("group " + std::to_string(form.group));
    had.push_back("group " + std::to_string(text.group));
  }
  if ((form.mode & 07777) != (text.mode & 07777)) {
    wanted.push_back("permissions " + octal(form.mode));
    had.push_back("permissions " + octal(text.mode));
  }
  if (wanted.empty()) return {};
  auto listed = [](const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
      text += items[i];
    }
    return text;
  };
  return "the form's " + listed(wanted) + " could not be kept: its text has " + listed(had);
}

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

InPlaceUpdate::InPlaceUpdate(std::string path, OpenedForm form, ConversionRequest request)
    : request_(request), form_(std::move(form)) {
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
  const std::string_view head(form_.head.get(), form_.head_size);
  const FormKind kind = KindOfForm(head);
  if (kind == FormKind::kNotForm) {
    // Every name is told what it is: a damaged binary form fails; anything
    // else is no form, and is named as such.
    if (KindOfFile(head) == FileKind::kDamagedBinaryForm) return Fail(NoFormWords(head));
    state_ = State::kFailed;
    report_.outcome = FileOutcome::kNotForm;
    report_.failure = NoFormWords(head);
    form_.file.Close();
    return;
  }
  const bool unchanged = kind == FormKind::kBinary && request_.target == FormTarget::kBinary;
  if (unchanged || (kind == FormKind::kText && !request_.text_forms)) {
    state_ = State::kFailed;
    report_.outcome = unchanged ? FileOutcome::kUnchanged : FileOutcome::kNotBinary;
    report_.failure = unchanged ? kAlreadyInTarget : kNotBinaryFormFile;
    form_.file.Close();
    return;
  }
  const std::string& path = report_.path;
  if (kind == FormKind::kText) {
    // Rewritten, or made binary, in memory first: a text form that stays as
    // it is, or that would lose characters, is never touched.
    try {
      ReadAheadStream reader(form_.file, std::move(form_.head), form_.head_size);
      source_text_ = ReadRest(reader, static_cast<std::size_t>(form_.attributes.size));
      if (request_.target == FormTarget::kBinary) {
        MemoryStream binary;
        ConvertTextForm(source_text_, binary, FormTarget::kBinary, &report_.stats);
        result_ = std::move(binary.Bytes());
      } else {
        RewrittenText rewritten = RewriteTextForm(source_text_, request_.target);
        report_.stats.lost_characters = rewritten.lost_characters;
        if (!rewritten.changed) {
          state_ = State::kFailed;
          report_.outcome = FileOutcome::kUnchanged;
          report_.failure = kAlreadyInTarget;
          form_.file.Close();
          return;
        }
        result_ = std::move(rewritten.text);
        source_values_ = std::move(rewritten.values);
      }
    } catch (const EStreamError& error) {
      return Fail(error.MessageWithPlace());
    }
    if (report_.stats.lost_characters > 0 && !request_.allow_loss) {
      return Fail(LostCharactersText(report_.stats.lost_characters, AnsiCodePage()) +
                  ", so it is not rewritten: --to utf8 keeps every character, --allow-loss "
                  "rewrites it anyway (keeping its backup)");
    }
  }
  backup_ = ReplaceExtension(path, kind == FormKind::kText ? kTextBackupExtension : kBackupExtension);
  report_.backup_path = backup_;
  try {
    text_.emplace(FileStream::CreateTemporary(TemporaryTextPrefix(path), &temporary_));
  } catch (const EFCreateError& error) {
    // The user knows the form and its folder, not the hidden name; the form
    // itself is there, so the folder is what refused.
    const std::string folder = FolderOf(path);
    return Fail("cannot create its text in " + (folder.empty() ? std::string(".") : folder) +
                (error.Reason().empty() ? "" : ": " + error.Reason()));
  }
  if (request_.dry_run) return TryTheRest(kind);
  // A private form stays private; a read-only one read-only.
  const PathAttributes& form = form_.attributes;
  text_attributes_ = ReadDescriptorAttributes(text_->Descriptor());
  if (!text_attributes_ ||
      !text_->TakeOwnerAndMode(form.owner, form.group, form.mode, &*text_attributes_)) {
    return Fail("cannot give its text the permissions of the form: " + LastErrorText());
  }
  // What could not be kept is named, never dropped silently.
  if (std::optional<PathAttributes> given = ReadDescriptorAttributes(text_->Descriptor())) {
    report_.permissions = PermissionsNotKept(form, *given);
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
    if (!WriteResult(kind)) return;
    if (request_.verify && !Verify(kind)) return;
  } catch (...) {
    Undo();
    throw;
  }
  // The move would refuse to replace what answers to the backup name: the
  // form is refused now, with what holds the name, before anything moves.
  if (std::string refusal = BackupNameRefusal(path, kind == FormKind::kText ? kTextBackupExtension
                                                                           : kBackupExtension);
      !refusal.empty()) {
    return Fail(std::move(refusal));
  }
  state_ = State::kStaged;
}

void InPlaceUpdate::TryTheRest(FormKind kind) {
  // The folder took the hidden text: that was the first change, undone.
  RemoveHiddenText();
  try {
    if (!WriteResult(kind)) return;
  } catch (...) {
    Undo();
    throw;
  }
  if (std::string refusal = BackupNameRefusal(report_.path, kind == FormKind::kText
                                                                ? kTextBackupExtension
                                                                : kBackupExtension);
      !refusal.empty()) {
    return Fail(std::move(refusal));
  }
  state_ = State::kTried;
  report_.outcome = FileOutcome::kConverted;
  form_.file.Close();
}

bool InPlaceUpdate::WriteResult(FormKind kind) {
  try {
    DiscardStream nowhere;
    WriteBehindStream gathered(text_ ? static_cast<ByteStream&>(*text_) : nowhere);
    DigestingStream writer(gathered);
    if (kind == FormKind::kText) {
      if (writer.Write(result_.data(), result_.size()) != result_.size()) {
        throw EWriteError(kStreamWriteError);
      }
    } else {
      // A form that its first block holds whole (most of them) is kept for
      // the check: no second read.
      if (request_.verify && !request_.dry_run && form_.head_size < kFileBlockSize) {
        source_text_.assign(form_.head.get(), form_.head_size);
      }
      ReadAheadStream reader(form_.file, std::move(form_.head), form_.head_size);
      ConvertBinaryForm(reader, writer, &report_.stats, EncodingOf(request_.target));
    }
    gathered.Flush();
    written_digest_ = writer.Digest().Value();
    written_size_ = writer.Count();
  } catch (const EStreamError& error) {
    Fail(error.MessageWithPlace());
    return false;
  }
  return true;
}

namespace {

// The whole of `file` from its start.
std::string ReadWhole(FileStream& file, std::size_t expected) {
  file.Seek(0, SeekOrigin::kBegin);
  return ReadRest(file, expected);
}

// The values of a form file as a binary form stream: a binary one from its
// signature on (a view of `file`), a text one read into `values`.
std::string_view ValuesOf(const std::string& file, FormKind kind, std::string& values) {
  if (kind == FormKind::kText) {
    ReadTextForm(file, values, StringKinds::kUnicode);
    return values;
  }
  MemoryViewStream stream(file);
  SkipResourceHeader(stream);
  return std::string_view(file).substr(static_cast<std::size_t>(stream.Position()));
}

}  // namespace

bool InPlaceUpdate::Verify(FormKind kind) {
  // The text as the system gives it back.
  std::string written;
  try {
    written = ReadWhole(*text_, written_size_);
  } catch (const EStreamError& error) {
    Fail("its result could not be read back to be checked: " + error.MessageWithReason() +
         "; it is left as it is");
    return false;
  }
  ContentDigest read_back;
  read_back.Add(written.data(), written.size());
  if (read_back.Value() != written_digest_) {
    Fail(std::string(request_.target == FormTarget::kBinary ? "its binary form" : "its text") +
         ", read back from disk, is not what was written; it is left as it is");
    return false;
  }
  std::string source_file;
  std::string_view source_values = source_values_;
  try {
    if (source_values.empty()) {
      if (source_text_.empty()) {
        source_file = ReadWhole(form_.file, static_cast<std::size_t>(form_.attributes.size));
      }
      source_values = ValuesOf(source_text_.empty() ? source_file : source_text_, kind, source_values_);
    }
  } catch (const EStreamError& error) {
    Fail("it could not be read again to check its result: " + error.MessageWithPlace() +
         "; it is left as it is");
    return false;
  }
  const FormKind written_kind = request_.target == FormTarget::kBinary ? FormKind::kBinary : FormKind::kText;
  std::optional<FormDifference> difference;
  try {
    std::string written_scratch;
    const std::string_view written_values = ValuesOf(written, written_kind, written_scratch);
    MemoryViewStream a(source_values);
    MemoryViewStream b(written_values);
    difference = CompareFormStreams(a, b, request_.target == FormTarget::kAnsi ? TextEncoding::kAnsi : TextEncoding::kUtf8);
  } catch (const EStreamError& error) {
    difference = FormDifference{"", "it cannot be read: " + error.MessageWithPlace()};
  }
  if (difference) {
    Fail(std::string(request_.target == FormTarget::kBinary ? "its binary form" : "its text") +
         ", read back, does not hold its values (" + difference->Text() + "); it is left as it is");
    return false;
  }
  return true;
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
