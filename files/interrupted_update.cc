#include "files/interrupted_update.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <vector>

#include "conversion/form_conversion.h"
#include "conversion/text_form_rewriter.h"
#include "conversion/text_form_writer.h"
#include "files/backup_names.h"
#include "files/form_check.h"
#include "files/folder_scan.h"
#include "files/form_file_io.h"
#include "files/form_names.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate {
namespace {

RepairReport Left(std::string line) { return {RepairReport::Outcome::kLeft, {}, std::move(line)}; }

RepairReport Changed(const std::string& backup, const std::string& form) {
  return Left(form + " was changed after the conversion; " + backup + " is left as it is");
}

// A text under the form's name that the backup does not convert to, in any
// code page when `code_pages` (a UTF-8 text has none): edited since.
RepairReport OtherText(const std::string& backup, const std::string& form, bool code_pages) {
  return Left(form + " is not the text that " + backup + " converts to" +
              (code_pages ? " in any code page" : "") + ": it was changed after the conversion; " +
              backup + " is left as it is");
}

// Opens `path` with an exclusive lock, without waiting. Another process's
// lock on a backup or a hidden text is a conversion at work: the file is
// its, not ours. The lock, once had, keeps other restores and converters
// off the file until it is closed. Gives the file, or what to report.
std::optional<OpenedForm> TakeHold(const std::string& path, const char* what_it_is,
                                   RepairReport& report) {
  const std::string left = "; it is left as it is";
  FormOpening opening;
  try {
    // Enough of it to tell a text form (a .txtdfm backup) from other text.
    opening = OpenFormFile(path, OpenRules{FileLock::kExclusive, 64, true});
  } catch (const EStreamError& error) {
    report = Left(path + " cannot be read (" + error.MessageWithReason() + ")" + left);
    return std::nullopt;
  }
  if (opening.form) return std::move(opening.form);
  switch (opening.failure) {
    case OpenFailure::kMissing: {
      // Restored or put in place by another process since the search; but
      // only a second look that finds nothing says so.
      std::string failure;
      if (!ReadPathAttributes(path, &failure) && errno == ENOENT) {
        report = {RepairReport::Outcome::kGone, {}, {}};
      } else {
        report = Left(path + " cannot be opened: " + opening.reason + left);
      }
      break;
    }
    case OpenFailure::kHeldElsewhere:
      report = Left(path + " is in use by another process; left as it is");
      break;
    case OpenFailure::kNotARegularFile:
      report = Left(path + " is not " + what_it_is + left);
      break;
    case OpenFailure::kChangedMeanwhile:
      report = Left(path + " kept changing while it was opened" + left);
      break;
    default:
      report = Left(path + " cannot be opened: " + opening.reason + left);
  }
  return std::nullopt;
}

// Takes a conversion's output and compares it with a file's bytes as they
// come, so that neither is held whole; the first difference stops the
// conversion.
class TextComparison : public ByteStream {
 public:
  explicit TextComparison(ByteStream& text) : text_(text), block_(kFileBlockSize) {}

  std::size_t Read(void*, std::size_t) override { return 0; }

  std::size_t Write(const void* buffer, std::size_t count) override {
    if (differs_ || unreadable_) return 0;
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t compared = 0;
    while (compared < count && (next_ < fill_ || Fill())) {
      std::size_t n = std::min(count - compared, fill_ - next_);
      if (std::memcmp(bytes + compared, block_.data() + next_, n) != 0) {
        differs_ = true;
        return 0;
      }
      compared += n;
      next_ += n;
    }
    if (unreadable_) return 0;
    matched_ += static_cast<std::int64_t>(compared);
    written_ += static_cast<std::int64_t>(count);
    return count;
  }

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    // The converter never moves its output; only its position may be asked.
    if (offset != 0 || origin != SeekOrigin::kCurrent) {
      throw std::logic_error("a text comparison cannot seek");
    }
    return written_;
  }

  bool Differs() const { return differs_; }
  // Whether the file held every byte written so far, not only a start.
  bool HeldAll() const { return matched_ == written_; }
  bool Unreadable() const { return unreadable_; }
  // Why the file could not be read.
  const std::string& Reason() const { return reason_; }
  // After the whole conversion: whether the file holds more than its text.
  bool FileGoesOn() { return next_ < fill_ || Fill(); }

 private:
  bool Fill() {
    if (ended_ || unreadable_) return false;
    next_ = 0;
    try {
      fill_ = text_.Read(block_.data(), block_.size());
    } catch (const EStreamError& error) {
      fill_ = 0;
      unreadable_ = true;
      reason_ = error.Reason().empty() ? error.Message() : error.Reason();
      return false;
    }
    ended_ = fill_ == 0;
    return !ended_;
  }

  ByteStream& text_;
  std::vector<char> block_;
  std::size_t fill_ = 0;
  std::size_t next_ = 0;
  std::int64_t written_ = 0;
  std::int64_t matched_ = 0;
  bool ended_ = false;
  bool differs_ = false;
  bool unreadable_ = false;
  std::string reason_;
};

// Whether `backup`, opened as `opened`, is the backup of a text form that
// was rewritten or made binary: named .txtdfm, and holding a text form.
bool IsTextBackup(const std::string& backup, const OpenedForm& opened) {
  return ExtensionOf(NameOf(backup)) == kTextBackupExtension &&
         KindOfForm(std::string_view(opened.head.get(), opened.head_size)) == FormKind::kText;
}

// The first bytes of the file at `file`, which is then back at its start.
std::string HeadOf(FileStream& file) {
  char head[3] = {};
  const std::size_t size = ReadHead(file, head, sizeof head);
  file.Seek(0, SeekOrigin::kBegin);
  return std::string(head, size);
}

// Writes to `out` what the conversion that left `backup` made of it, as the
// form, whose first bytes are `form_head`, shows it: a binary backup's text
// (UTF-8 when the form begins with a byte-order mark, else in the code
// page); a text backup's rewrite in that encoding, or its binary form when
// the form is binary. Raises what the conversion raises.
void ConvertBackupAsForm(FileStream& backup, bool text_backup, std::string_view form_head,
                         ByteStream& out, ConversionStats* stats) {
  backup.Seek(0, SeekOrigin::kBegin);
  const bool utf8 = form_head.starts_with(kUtf8ByteOrderMark);
  if (!text_backup) {
    ConvertBinaryFormTo(backup, out, utf8 ? FormTarget::kUtf8 : FormTarget::kAnsi, stats);
    return;
  }
  const std::string text = ReadRest(backup);
  if (KindOfForm(form_head) == FormKind::kBinary) {
    ConvertTextForm(text, out, FormTarget::kBinary, stats);
    return;
  }
  const RewrittenText rewritten = RewriteTextForm(text, utf8 ? FormTarget::kUtf8 : FormTarget::kAnsi);
  if (stats) stats->lost_characters = rewritten.lost_characters;
  if (out.Write(rewritten.text.data(), rewritten.text.size()) != rewritten.text.size()) {
    throw EWriteError(kStreamWriteError);
  }
}

// What the form's file holds beside what a backup converts to.
struct TextComparisonResult {
  bool differs = false;    // a byte differs, or the file holds more
  bool held_all = false;   // the file held every byte of the conversion, not only a start
  std::string unreadable;  // why the form's file could not be read
  std::string converting;  // why the backup could not be converted
  std::size_t lost = 0;    // characters the conversion lost
  // Whether the file is the conversion, or (`start_too`) a start of it.
  bool Matches(bool start_too) const {
    return !differs && unreadable.empty() && converting.empty() && (held_all || start_too);
  }
};

// Compares the file `form`, whose first bytes are `form_head`, from its
// start with what `backup` converts to in the code page in force.
TextComparisonResult CompareOnce(FileStream& backup, bool text_backup, std::string_view form_head,
                                 FileStream& form) {
  TextComparisonResult result;
  try {
    form.Seek(0, SeekOrigin::kBegin);
  } catch (const EStreamError& error) {
    result.unreadable = error.Reason().empty() ? error.Message() : error.Reason();
    return result;
  }
  TextComparison comparison(form);
  ConversionStats stats;
  try {
    ConvertBackupAsForm(backup, text_backup, form_head, comparison, &stats);
  } catch (const EStreamError& error) {
    result.converting = error.MessageWithReason();
  } catch (const EInvalidOp& error) {
    result.converting = error.what();
  }
  result.lost = stats.lost_characters;
  if (comparison.Unreadable()) {
    result.unreadable = comparison.Reason();
    return result;
  }
  result.differs = comparison.Differs();
  result.held_all = comparison.HeldAll();
  if (result.differs || !result.converting.empty()) return result;
  const bool longer = comparison.FileGoesOn();
  if (comparison.Unreadable()) {
    result.unreadable = comparison.Reason();
    return result;
  }
  result.differs = longer;
  return result;
}

// The comparison of the form with its backup's conversion, and the code
// page it was made in.
struct CodePageComparison {
  TextComparisonResult result;
  int code_page = 0;  // 0: the form is a UTF-8 text, which no code page changes
};

// The text of a conversion in one code page is what it converts to in that
// code page alone: a text that a run in another code page wrote (one that
// lost characters to "?", say) would be taken for an edited one, and its
// backup, the only copy without loss, for one of no more use. So the form
// is compared in the code page in force, then, when it is not the
// backup's text there and holds no byte-order mark (a UTF-8 text, which no
// code page changes), in every other supported one, one that lost nothing
// first; the first that gives the form (or a start of it, `start_too`)
// tells. Gives the comparison in force when none does.
CodePageComparison CompareInEveryCodePage(FileStream& backup, bool text_backup,
                                          std::string_view form_head, FileStream& form,
                                          bool start_too) {
  const bool utf8 = form_head.starts_with(kUtf8ByteOrderMark);
  CodePageComparison in_force{CompareOnce(backup, text_backup, form_head, form),
                              utf8 ? 0 : AnsiCodePage()};
  if (utf8 || in_force.result.Matches(start_too) || !in_force.result.unreadable.empty()) {
    return in_force;
  }
  std::optional<CodePageComparison> lossy;
  for (int code_page : kSupportedCodePages) {
    if (code_page == in_force.code_page) continue;
    ThreadCodePage other(code_page);
    TextComparisonResult result = CompareOnce(backup, text_backup, form_head, form);
    if (!result.unreadable.empty()) return {result, code_page};
    if (!result.Matches(start_too)) continue;
    if (result.lost == 0) return {result, code_page};
    if (!lossy) lossy = CodePageComparison{result, code_page};
  }
  return lossy ? *lossy : in_force;
}

// Whether `form`, of the attributes `text`, is the text that `binary`
// converts to in some code page, or the start of it; else what to report.
std::optional<RepairReport> CompareWithText(FileStream& binary, bool text_backup,
                                            const std::string& backup, const std::string& form,
                                            const PathAttributes& text) {
  const std::string left = "; " + backup + " is left as it is";
  std::optional<FileStream> file;
  PathAttributes opened;
  try {
    file.emplace(FileStream::OpenForReading(form, FileLock::kNone, &opened));
  } catch (const EFOpenError& error) {
    return Left(form + " cannot be opened: " + error.Reason() + left);
  }
  if (!opened.SameFile(text)) return Changed(backup, form);
  std::string form_head;
  try {
    form_head = HeadOf(*file);
  } catch (const EStreamError& error) {
    return Left(form + " cannot be read: " + error.MessageWithReason() + left);
  }
  // A binary form beside a binary backup was made again since (or never
  // converted): the backup is an older one, or another form's.
  if (IsBinaryFormHeader(form_head) && !text_backup) {
    return Left(form + " is a binary form file again, so " + backup + ", an older one, is not its "
                "backup; " + backup + " is left as it is");
  }
  const CodePageComparison compared =
      CompareInEveryCodePage(binary, text_backup, form_head, *file, true);
  const TextComparisonResult& result = compared.result;
  if (!result.unreadable.empty()) return Left(form + " cannot be read: " + result.unreadable + left);
  if (result.differs) return OtherText(backup, form, compared.code_page != 0);
  if (!result.converting.empty()) {
    // No conversion moves a form it could not convert: this backup is not
    // one that a conversion left, or it was damaged since.
    return Left(backup + " cannot be converted (" + result.converting + "), so " + form +
                " cannot be compared with its text; both are left as they are");
  }
  return std::nullopt;
}

}  // namespace

RepairReport RestoreBackup(const std::string& backup, const std::string& named_form) {
  std::string unlisted;
  const std::string form =
      named_form.empty() ? FormOfBackup(backup, &unlisted).form : named_form;
  const std::string left = "; it is left as it is";
  if (form.empty()) {
    return Left("cannot tell which form " + backup + " belongs to, since its folder cannot be "
                "listed: " + unlisted + left);
  }
  RepairReport report;
  std::optional<OpenedForm> binary = TakeHold(backup, "a binary form file", report);
  if (!binary) return report;
  const bool text_backup = IsTextBackup(backup, *binary);
  if (!binary->IsBinary() && !text_backup) {
    const bool named_text = ExtensionOf(NameOf(backup)) == kTextBackupExtension;
    return Left(backup + (named_text ? " is not a text form file" : " is not a binary form file") + left);
  }

  auto restored = [&form] { return RepairReport{RepairReport::Outcome::kRestored, form, {}}; };
  auto cannot_move = [&backup, &form](const std::string& reason) {
    return Left("cannot move " + backup + " to " + form + ": " + reason + "; " + backup +
                " is left as it is");
  };
  std::string failure;
  std::optional<PathAttributes> text = ReadPathAttributes(form, &failure);
  if (!text) {
    if (errno != ENOENT) {
      return Left("cannot tell what " + form + " holds: " + failure + "; " + backup +
                  " is left as it is");
    }
    // Nothing under the form's name; a link that leads nowhere is something,
    // and the move refuses to replace it.
    if (MoveFileNoReplace(backup, form)) return restored();
    return cannot_move(LastErrorText());
  }
  // A conversion leaves a regular file of its own under the form's name.
  if (text->is_link || !text->is_regular_file) return Changed(backup, form);
  if (text->size > 0) {
    if (std::optional<RepairReport> differs =
            CompareWithText(binary->file, text_backup, backup, form, *text)) {
      return *differs;
    }
  }
  // Only the very file that was compared gives way, and only unchanged.
  std::optional<PathAttributes> now = ReadPathAttributes(form, &failure);
  if (!now) {
    if (errno != ENOENT) {
      return Left("cannot tell what " + form + " holds: " + failure + "; " + backup +
                  " is left as it is");
    }
    return Changed(backup, form);
  }
  if (now->is_link || !now->SameContents(*text)) return Changed(backup, form);
  if (MoveFileOver(backup, form, text->device, text->inode)) return restored();
  const std::string reason = LastErrorText();
  now = ReadPathAttributes(form);
  if (!now || now->is_link || !now->SameFile(*text)) return Changed(backup, form);
  return cannot_move(reason);
}

BackupState ExamineBackup(const std::string& backup, bool drop, const std::string& form) {
  BackupState state;
  auto unknown = [&state](std::string reason) {
    state.kind = BackupState::Kind::kUnknown;
    state.reason = std::move(reason);
    return state;
  };
  std::string unlisted;
  state.form = form.empty() ? FormOfBackup(backup, &unlisted).form : form;
  if (state.form.empty()) {
    return unknown("cannot tell which form " + backup + " belongs to, since its folder cannot be "
                   "listed: " + unlisted);
  }
  // Held as restore holds it: a conversion or restore at work keeps it.
  RepairReport held;
  std::optional<OpenedForm> binary = TakeHold(backup, "a regular file", held);
  if (!binary) {
    if (held.outcome == RepairReport::Outcome::kGone) {
      state.kind = BackupState::Kind::kGone;
      return state;
    }
    return unknown(held.line);
  }
  const bool text_backup = IsTextBackup(backup, *binary);
  if (!binary->IsBinary() && !text_backup) {
    state.kind = BackupState::Kind::kNotBinary;
    return state;
  }
  std::string failure;
  std::optional<PathAttributes> text = ReadPathAttributes(state.form, &failure);
  if (!text) {
    if (errno != ENOENT) return unknown("cannot tell what " + state.form + " holds: " + failure);
    state.kind = BackupState::Kind::kFormMissing;
    return state;
  }
  if (text->is_link || !text->is_regular_file) {
    state.kind = BackupState::Kind::kFormChanged;
    return state;
  }
  std::optional<FileStream> file;
  PathAttributes opened;
  try {
    file.emplace(FileStream::OpenForReading(state.form, FileLock::kNone, &opened));
  } catch (const EFOpenError& error) {
    return unknown(state.form + " cannot be opened: " + error.Reason());
  }
  std::string form_head;
  try {
    form_head = HeadOf(*file);
  } catch (const EStreamError& error) {
    return unknown(state.form + " cannot be read: " + error.MessageWithReason());
  }
  // A binary form beside a binary backup is one made again since; beside a
  // text backup, one that a conversion made binary.
  if (IsBinaryFormHeader(form_head) && !text_backup) {
    state.kind = BackupState::Kind::kFormBinary;
    return state;
  }
  const CodePageComparison compared =
      CompareInEveryCodePage(binary->file, text_backup, form_head, *file, false);
  const TextComparisonResult& result = compared.result;
  if (!result.unreadable.empty()) return unknown(state.form + " cannot be read: " + result.unreadable);
  if (result.differs || !result.held_all) {
    state.kind = BackupState::Kind::kFormChanged;
    return state;
  }
  if (!result.converting.empty()) return unknown(backup + " cannot be converted: " + result.converting);
  state.code_page = compared.code_page;
  if (result.lost > 0) {
    state.kind = BackupState::Kind::kLossy;
    return state;
  }
  if (compared.code_page != 0 && compared.code_page != AnsiCodePage()) {
    // Exact, but only in the code page of its conversion: in this one the
    // backup would not give its form back.
    state.kind = BackupState::Kind::kFormChanged;
    return state;
  }
  state.kind = BackupState::Kind::kExact;
  if (!drop) return state;
  // Only while the form is still the very text compared.
  std::optional<PathAttributes> now = ReadPathAttributes(state.form);
  if (!now || now->is_link || !now->SameContents(*text) || !opened.SameFile(*text)) {
    state.kind = BackupState::Kind::kFormChanged;
    return state;
  }
  if (!DeleteFile(backup)) {
    state.reason = "cannot delete " + backup + ": " + LastErrorText();
    return state;
  }
  state.kind = BackupState::Kind::kDropped;
  return state;
}

namespace {

// Whether `head`, all a file holds or its start, begins as a form's file
// does, or is a start of the first word of a text form.
bool BeginsAsAForm(std::string_view head) {
  const FileKind kind = KindOfFile(head);
  if (kind == FileKind::kTextForm || kind == FileKind::kBinaryForm) return true;
  if (head.starts_with(kUtf8ByteOrderMark)) head.remove_prefix(kUtf8ByteOrderMark.size());
  if (head.empty()) return false;
  for (std::string_view word : {"object ", "inherited ", "inline "}) {
    if (word.starts_with(head)) return true;
  }
  return false;
}

}  // namespace

std::string NotOurHiddenText(const std::string& temporary, bool* only_copy) {
  if (only_copy != nullptr) *only_copy = false;
  std::string failure;
  const std::optional<PathAttributes> attributes = ReadPathAttributes(temporary, &failure);
  if (!attributes) return temporary + " cannot be read: " + failure;
  if (attributes->is_regular_file && !attributes->is_link && attributes->size == 0) return {};
  const std::string left = "; it is left as it is";
  std::string head;
  try {
    FormOpening opening = OpenFormFile(temporary, OpenRules{FileLock::kNone, kSignatureReach, true});
    if (!opening.form) return temporary + " cannot be opened: " + opening.reason + left;
    head.assign(opening.form->head.get(), opening.form->head_size);
  } catch (const EStreamError& error) {
    return temporary + " cannot be read (" + error.MessageWithReason() + ")" + left;
  }
  if (!BeginsAsAForm(head)) {
    return temporary + " is named as the text of an interrupted conversion, but it holds no form" +
           left;
  }
  const std::string form_name = FormNameOfTemporary(std::string(NameOf(temporary)));
  if (form_name.empty()) return {};  // cut to fit: no form to compare with
  const std::string form = temporary.substr(0, temporary.size() - NameOf(temporary).size()) + form_name;
  // Its first line, or, in a text cut before its first line ends, what
  // there is of it.
  const std::string cannot_tell = "cannot tell whether " + temporary +
                                  " is the text of an interrupted conversion of " + form + ": ";
  std::string unread;
  std::string line = FirstTextLine(temporary, true, &unread);
  if (!unread.empty()) return cannot_tell + unread + left;
  const bool whole_line = !line.empty();
  if (!whole_line && !IsBinaryFormHeader(head)) {
    std::string_view start(head);
    if (start.starts_with(kUtf8ByteOrderMark)) start.remove_prefix(kUtf8ByteOrderMark.size());
    line = std::string(start.substr(0, start.find_first_of("\r\n")));
  }
  bool any = false;
  for (const std::string& source : {form, ReplaceExtension(form, kBackupExtension),
                                    ReplaceExtension(form, kTextBackupExtension)}) {
    std::string reason;
    if (!ReadPathAttributes(source, &reason)) {
      if (errno == ENOENT) continue;  // nothing there, or a link that leads nowhere
      return cannot_tell + source + ": " + reason + left;
    }
    any = true;
    const std::string source_line = FirstTextLine(source, true, &unread);
    if (!unread.empty()) return cannot_tell + source + ": " + unread + left;
    if (!line.empty() && (whole_line ? source_line == line : source_line.starts_with(line))) return {};
  }
  if (any) {
    return temporary + " is named as the text of an interrupted conversion of " + form +
           ", but it is not that form's text" + left;
  }
  // Neither the form nor its backup is there: a whole form here may be the
  // only copy of it; the start of one is a copy of nothing.
  const FileKind kind = KindOfFile(head);
  if ((kind == FileKind::kTextForm || kind == FileKind::kBinaryForm) && CheckFormFile(temporary, true).empty()) {
    if (only_copy != nullptr) *only_copy = true;
    return temporary + " holds a whole form, but neither " + form + " nor its backup is there: it "
           "may be the only copy of " + form + " (rename it to " + form + " to keep it)" + left;
  }
  return {};
}

RepairReport RemoveHiddenText(const std::string& temporary) {
  RepairReport report;
  std::optional<OpenedForm> file = TakeHold(temporary, "a regular file", report);
  if (!file) return report;
  // Only ours goes: a user's file of that name is someone's work.
  if (std::string why = NotOurHiddenText(temporary); !why.empty()) return Left(std::move(why));
  if (!DeleteFile(temporary)) return Left("cannot remove " + temporary + ": " + LastErrorText());
  return {RepairReport::Outcome::kRemoved, {}, {}};
}

}  // namespace quillgate
