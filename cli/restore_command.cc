// quillgate-cli restore: conversions undone from their backups, and what an
// interrupted conversion left behind put right.
//
// A conversion leaves, at any moment it stops, the form as it was, its text,
// or the form under its backup name with nothing, an empty file, part of its
// text or all of it under its own name; besides, maybe, the hidden file its
// text was being written to. The backup goes back only when what holds the
// form's name is one of those, so that nobody's later edit is ever lost.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/file_discovery.h"
#include "cli/options.h"
#include "cli/output.h"
#include "conversion/text_form_writer.h"
#include "files/folder_scan.h"
#include "files/form_file_batch.h"
#include "files/form_file_io.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate::cli {
namespace {

// What restore works on, found below the PATHs.
struct Found {
  std::vector<std::string> backups;
  std::vector<std::string> temporaries;
  // Lines for standard error, each a failure: what could not be searched,
  // and files named that restore has nothing to do with.
  std::vector<std::string> complaints;
};

// A file named on purpose: a backup, a hidden text, or a form whose backup
// is wanted.
void TakeNamedFile(const std::string& path, bool exact_case, Found& found) {
  const std::string_view name = NameOf(path);
  const std::string_view extension = ExtensionOf(name);
  if (extension == kBackupExtension) {
    found.backups.push_back(path);
  } else if (IsTemporaryTextName(std::string(name))) {
    found.temporaries.push_back(path);
  } else if (IsFormFileExtension(extension, exact_case)) {
    const std::string backup = ReplaceExtension(path, kBackupExtension);
    if (ReadPathAttributes(backup)) {
      found.backups.push_back(backup);
    } else {
      found.complaints.push_back(path + " has no backup " + backup + "; nothing to restore");
    }
  } else {
    found.complaints.push_back(path + " is neither a form file (" + kFormFileExtension +
                               ") nor a backup (" + kBackupExtension + "); it is left as it is");
  }
}

Found FindWork(const std::vector<std::string>& paths, bool exact_case) {
  Found found;
  for (const std::string& given : paths) {
    std::optional<PathAttributes> attributes = ReadPathAttributes(given);
    if (attributes && !attributes->is_folder) {
      TakeNamedFile(given, exact_case, found);
      continue;
    }
    FormFileSearch search;
    SearchFormFiles(WithoutTrailingSlashes(given), search, SearchRules{exact_case});
    found.backups.insert(found.backups.end(), search.backups.begin(), search.backups.end());
    found.temporaries.insert(found.temporaries.end(), search.temporaries.begin(),
                             search.temporaries.end());
    for (const FormFileSearch::Problem& problem : search.problems) {
      found.complaints.push_back(problem.path + ": " + problem.reason);
    }
  }
  // Overlapping PATHs reach a file twice; a second take would find it gone.
  if (paths.size() > 1) {
    found.backups = TakenOnce(std::move(found.backups));
    found.temporaries = TakenOnce(std::move(found.temporaries));
  }
  return found;
}

// The form whose backup `backup` is: "Form1.dfm", or the one form beside
// it whose name differs from that only in the letter case of its extension
// ("Form1.DFM"), since both have the backup "Form1.bindfm". With nothing
// there, the form goes back as "Form1.dfm". Whatever the search took, since
// a backup never goes back beside its own text.
std::string FormOfBackup(const std::string& backup) {
  const std::string form = ReplaceExtension(backup, kFormFileExtension);
  if (ReadPathAttributes(form)) return form;
  const std::string_view stem = NameOf(form).substr(0, NameOf(form).size() - 4);
  std::vector<std::string> variants;
  for (const FolderEntry& entry : ListFolder(FolderOf(backup))) {
    const std::string_view name = entry.name;
    if (name.size() == stem.size() + 4 && name.starts_with(stem) &&
        IsFormFileExtension(name.substr(stem.size()), false)) {
      variants.push_back(form.substr(0, form.size() - name.size()) + entry.name);
    }
  }
  return variants.size() == 1 ? variants.front() : form;
}

enum class Hold { kHeld, kGone, kInUse, kNotAFile, kCannotOpen };

// Opens `path` and takes an exclusive lock on it without waiting. Another
// process's lock on a backup or a hidden text is a conversion at work: the
// file is its, not ours. The lock, once had, keeps other restores and
// converters off the file until it is closed. With kCannotOpen, `reason`
// receives the system's.
Hold TakeHold(const std::string& path, std::optional<FileStream>& file, std::string& reason) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::optional<PathAttributes> attributes = ReadPathAttributes(path);
    if (!attributes) return Hold::kGone;
    // A pipe would stall the open; only regular files are read.
    if (!attributes->is_regular_file) return Hold::kNotAFile;
    try {
      file.emplace(FileStream::OpenForReading(path));
    } catch (const EFOpenError& error) {
      reason = error.Reason();
      return Hold::kCannotOpen;
    }
    if (!file->Relock(FileLock::kExclusive)) {
      file.reset();
      return Hold::kInUse;
    }
    std::optional<PathAttributes> locked = ReadDescriptorAttributes(file->Descriptor());
    std::optional<PathAttributes> now = ReadPathAttributes(path);
    if (locked && now && now->SameFile(*locked)) return Hold::kHeld;
    file.reset();  // another file took the name between the open and the lock
  }
  return Hold::kInUse;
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
  bool Unreadable() const { return unreadable_; }
  // After the whole conversion: whether the file holds more than its text.
  bool FileGoesOn() { return next_ < fill_ || Fill(); }

 private:
  bool Fill() {
    if (ended_ || unreadable_) return false;
    next_ = 0;
    try {
      fill_ = text_.Read(block_.data(), block_.size());
    } catch (const EStreamError&) {
      fill_ = 0;
      unreadable_ = true;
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
  bool ended_ = false;
  bool differs_ = false;
  bool unreadable_ = false;
};

class Restorer {
 public:

  void Backup(const std::string& backup);
  void Temporary(const std::string& temporary);
  void Failed(const std::string& line) {
    WriteMessage(line);
    ++not_restored_;
  }
  // Flushes the folders of the restored forms, so that after a power cut
  // they are found under their names, and prints the counts.
  int Finish();

 private:
  // Whether `form`, of the attributes `text`, is the text that `binary`
  // converts to or the start of it; complains otherwise.
  bool IsTextOf(FileStream& binary, const std::string& backup, const std::string& form,
                const PathAttributes& text);
  void Restored(const std::string& backup, const std::string& form) {
    WriteLine(stdout, "restored " + form + " from " + backup);
    folders_.insert(FolderOf(form));
    ++restored_;
  }
  void Changed(const std::string& backup, const std::string& form) {
    Failed(form + " was changed after the conversion; " + backup + " is left as it is");
  }

  std::size_t restored_ = 0;
  std::size_t not_restored_ = 0;
  std::set<std::string> folders_;
};

void Restorer::Backup(const std::string& backup) {
  const std::string form = FormOfBackup(backup);
  const std::string left = "; it is left as it is";
  std::optional<FileStream> binary;
  std::string reason;
  switch (TakeHold(backup, binary, reason)) {
    case Hold::kHeld: break;
    case Hold::kGone: return;  // restored or deleted by another process since the search
    case Hold::kInUse: return Failed(backup + " is in use by another process; left as it is");
    case Hold::kNotAFile: return Failed(backup + " is not a binary form file" + left);
    case Hold::kCannotOpen: return Failed(backup + " cannot be opened: " + reason + left);
  }
  try {
    char head[3];
    if (!IsBinaryFormHeader(std::string_view(head, ReadHead(*binary, head, sizeof head)))) {
      return Failed(backup + " is not a binary form file" + left);
    }
  } catch (const EStreamError& error) {
    return Failed(backup + " cannot be read (" + error.MessageWithReason() + ")" + left);
  }

  std::optional<PathAttributes> text = ReadPathAttributes(form);
  if (!text) {
    // Nothing under the form's name; a link that leads nowhere is something,
    // and the move refuses to replace it.
    if (MoveFileNoReplace(backup, form)) return Restored(backup, form);
    return Failed("cannot move " + backup + " to " + form + ": " + LastErrorText() + "; " +
                  backup + " is left as it is");
  }
  // A conversion leaves a regular file of its own under the form's name.
  if (text->is_link || !text->is_regular_file) return Changed(backup, form);
  if (text->size > 0 && !IsTextOf(*binary, backup, form, *text)) return;

  // Only the very file that was compared gives way, and only unchanged.
  std::optional<PathAttributes> now = ReadPathAttributes(form);
  if (!now || now->is_link || !now->SameContents(*text)) return Changed(backup, form);
  if (MoveFileOver(backup, form, text->device, text->inode)) return Restored(backup, form);
  const std::string failure = LastErrorText();
  now = ReadPathAttributes(form);
  if (!now || now->is_link || !now->SameFile(*text)) return Changed(backup, form);
  Failed("cannot move " + backup + " to " + form + ": " + failure + "; " + backup +
         " is left as it is");
}

bool Restorer::IsTextOf(FileStream& binary, const std::string& backup, const std::string& form,
                        const PathAttributes& text) {
  const std::string left = "; " + backup + " is left as it is";
  std::optional<FileStream> file;
  try {
    file.emplace(FileStream::OpenForReading(form));
  } catch (const EFOpenError& error) {
    Failed(form + " cannot be opened: " + error.Reason() + left);
    return false;
  }
  std::optional<PathAttributes> opened = ReadDescriptorAttributes(file->Descriptor());
  if (!opened || !opened->SameFile(text)) {
    Changed(backup, form);
    return false;
  }
  TextComparison comparison(*file);
  std::string failure;
  try {
    binary.Seek(0, SeekOrigin::kBegin);
    ConvertBinaryForm(binary, comparison);
  } catch (const EStreamError& error) {
    failure = error.MessageWithReason();
  } catch (const EInvalidOp& error) {
    failure = error.what();
  }
  if (comparison.Unreadable()) {
    Failed(form + " cannot be read" + left);
    return false;
  }
  if (comparison.Differs()) {
    Changed(backup, form);
    return false;
  }
  if (!failure.empty()) {
    // No conversion moves a form it could not convert: this backup is not
    // one that a conversion left, or it was damaged since.
    Failed(backup + " cannot be converted (" + failure + "), so " + form +
           " cannot be compared with its text; both are left as they are");
    return false;
  }
  const bool longer = comparison.FileGoesOn();
  if (comparison.Unreadable()) {
    Failed(form + " cannot be read" + left);
    return false;
  }
  if (longer) {
    Changed(backup, form);
    return false;
  }
  return true;
}

void Restorer::Temporary(const std::string& temporary) {
  std::optional<FileStream> file;
  std::string reason;
  switch (TakeHold(temporary, file, reason)) {
    case Hold::kHeld: break;
    case Hold::kGone: return;  // put in place by its conversion since the search
    case Hold::kInUse: return Failed(temporary + " is in use by another process; left as it is");
    case Hold::kNotAFile: return Failed(temporary + " is not a regular file; it is left as it is");
    case Hold::kCannotOpen:
      return Failed(temporary + " cannot be opened: " + reason + "; it is left as it is");
  }
  if (unlink(temporary.c_str()) != 0) {
    return Failed("cannot remove " + temporary + ": " + LastErrorText());
  }
  WriteLine(stdout, "removed " + temporary + ", left by an interrupted conversion");
}

int Restorer::Finish() {
  bool flushed = true;
  for (const std::string& folder : folders_) {
    if (!SyncFolder(folder)) {
      WriteMessage("cannot make sure that the forms restored in " + folder +
                   " are on disk: " + LastErrorText());
      flushed = false;
    }
  }
  WriteLine(stdout, std::to_string(restored_) + " restored, " + std::to_string(not_restored_) +
                        " not restored");
  return not_restored_ == 0 && flushed ? kExitOk : kExitFailed;
}

}  // namespace

int RunRestore(const Options& options) {
  if (!AllPathsExist(options.paths)) return kExitUsage;

  Found found = FindWork(options.paths, options.exact_case);
  Restorer restorer;
  for (const std::string& backup : found.backups) restorer.Backup(backup);
  for (const std::string& temporary : found.temporaries) restorer.Temporary(temporary);
  for (const std::string& complaint : found.complaints) restorer.Failed(complaint);
  return restorer.Finish();
}

}  // namespace quillgate::cli
