#include "files/backup_names.h"

#include "conversion/form_conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "conversion/text_form_writer.h"
#include "files/folder_scan.h"
#include "files/form_file_io.h"
#include "files/form_names.h"
#include "platform/errors.h"
#include "platform/file_services.h"

namespace quillgate {
namespace {

// No form's first line is longer; a longer one is compared this far.
constexpr std::size_t kFirstLineLimit = 4096;

// Keeps the first line of a conversion's output, then stops it.
class FirstLineSink : public ByteStream {
 public:
  std::size_t Read(void*, std::size_t) override { return 0; }

  std::size_t Write(const void* buffer, std::size_t count) override {
    if (complete_) return 0;
    const char* bytes = static_cast<const char*>(buffer);
    const auto* end = static_cast<const char*>(std::memchr(bytes, '\n', count));
    const std::size_t room = kFirstLineLimit - line_.size();
    const std::size_t take = std::min(end != nullptr ? end - bytes + 1 : count, room);
    line_.append(bytes, take);
    written_ += static_cast<std::int64_t>(take);
    complete_ = end != nullptr || line_.size() == kFirstLineLimit;
    // Refusing the rest ends the conversion there.
    return take == count ? count : 0;
  }

  std::int64_t Seek(std::int64_t, SeekOrigin) override { return written_; }

  // The line with its line feed; empty when the text did not get that far.
  std::string Line() const { return complete_ ? line_ : std::string(); }

 private:
  std::string line_;
  std::int64_t written_ = 0;
  bool complete_ = false;
};

}  // namespace

std::string FirstTextLine(const std::string& path, bool binary, std::string* failure) {
  // What the system said, for a caller that must tell a file it could not
  // read from one that holds no such line.
  auto failed = [failure](const std::string& reason) {
    if (failure != nullptr) *failure = reason;
    return std::string();
  };
  if (failure != nullptr) failure->clear();
  try {
    FormOpening opening = OpenFormFile(path, OpenRules{FileLock::kNone, kFileBlockSize, true});
    if (!opening.form) {
      return opening.failure == OpenFailure::kNotARegularFile ? std::string() : failed(opening.reason);
    }
    OpenedForm& form = *opening.form;
    std::string line;
    if (form.IsBinary()) {
      if (!binary) return {};
      ReadAheadStream input(form.file, std::move(form.head), form.head_size);
      FirstLineSink sink;
      try {
        ConvertBinaryForm(input, sink);
      } catch (const EStreamError& error) {
        // Damage ends the line short; a read that failed tells nothing.
        if (sink.Line().empty() && !error.Reason().empty()) return failed(error.MessageWithReason());
      } catch (const EInvalidOp&) {
      }
      line = sink.Line();
    } else {
      std::string_view head(form.head.get(), form.head_size);
      if (head.starts_with(kUtf8ByteOrderMark)) head.remove_prefix(kUtf8ByteOrderMark.size());
      const std::size_t end = head.find('\n');
      if (end == std::string_view::npos || !IsTextFormHeader(head)) return {};
      line = std::string(head.substr(0, end + 1));
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  } catch (const EStreamError& error) {
    return failed(error.MessageWithReason());
  }
}

namespace {

// Whether the form at `path` has `line` as the first line of its text
// (FirstTextLine), in either encoding, and binary too with `binary`: the
// form of a text form's backup may have been made binary; that of a binary
// form's backup is a text.
bool BeginsWith(const std::string& path, const std::string& line, bool binary) {
  return !line.empty() && FirstTextLine(path, binary) == line;
}

// The key under which the system finds the backup of the file `name`, of
// a binary form (.bindfm) or of a text form (.txtdfm).
std::string BackupKey(std::string_view name, const char* extension = kBackupExtension) {
  return FileNameKey(NameOf(ReplaceExtension(std::string(name), extension)));
}

// A backup's name, in any letter case: none is a form.
bool IsBackupName(std::string_view name) {
  std::string extension(ExtensionOf(name));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == kBackupExtension || extension == kTextBackupExtension;
}

// The extension of `backup` as it is written: ".bindfm" or ".txtdfm".
const char* BackupExtensionOf(const std::string& backup) {
  std::string extension(ExtensionOf(NameOf(backup)));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == kTextBackupExtension ? kTextBackupExtension : kBackupExtension;
}

bool SameName(const std::string& a, const std::string& b) {
  return FileNameKey(NameOf(a)) == FileNameKey(NameOf(b));
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

BackupOwner FormOfBackup(const std::string& backup, std::string* failure) {
  const std::string plain = ReplaceExtension(backup, kFormFileExtension);
  const std::string folder_part = backup.substr(0, backup.size() - NameOf(backup).size());
  const std::string line = FirstTextLine(backup);
  // The form most backups have: no need to list the folder.
  const bool text_backup = BackupExtensionOf(backup) == kTextBackupExtension;
  if (!line.empty() && BeginsWith(plain, line, text_backup)) return {WithFileNameAsStored(plain), true};

  const std::string backup_key = FileNameKey(NameOf(backup));
  const char* extension = BackupExtensionOf(backup);
  std::vector<std::string> files;
  std::set<std::string> carried;
  std::string unlisted;
  for (const FolderEntry& entry : ListFolder(FolderOf(backup), &unlisted)) {
    if (entry.kind == EntryKind::kFolder) continue;
    const std::string carried_name = FormNameOfTemporary(entry.name);
    if (!carried_name.empty()) {
      if (BackupKey(carried_name, extension) == backup_key) carried.insert(carried_name);
    } else if (BackupKey(entry.name, extension) == backup_key && !IsBackupName(entry.name)) {
      files.push_back(entry.name);
    }
  }
  // Half a listing could hide the form that holds the name.
  if (!unlisted.empty()) {
    if (failure != nullptr) *failure = unlisted;
    return {};
  }
  std::sort(files.begin(), files.end());
  auto the_one = [&files](auto&& is_it) -> std::optional<std::string> {
    std::optional<std::string> found;
    for (const std::string& name : files) {
      if (!is_it(name)) continue;
      if (found) return std::nullopt;
      found = name;
    }
    return found;
  };
  if (!line.empty()) {
    if (auto text = the_one([&](const std::string& name) {
          return BeginsWith(folder_part + name, line, text_backup);
        })) {
      return {folder_part + *text, true};
    }
  }
  if (carried.size() == 1) return {folder_part + *carried.begin(), true};
  if (auto form = the_one([](const std::string& name) {
        return IsFormFileExtension(ExtensionOf(name), false);
      })) {
    return {folder_part + *form, false};
  }
  return {plain, false};
}

std::string BackupOfForm(const std::string& form, std::string* why) {
  std::string backup = ReplaceExtension(form, kBackupExtension);
  // A text form's own backup, when it has no binary one.
  if (!ReadPathAttributes(backup)) {
    const std::string text_backup = ReplaceExtension(form, kTextBackupExtension);
    if (ReadPathAttributes(text_backup)) backup = text_backup;
  }
  if (!ReadPathAttributes(backup)) {
    *why = form + " has no backup " + backup;
    return {};
  }
  const BackupOwner owner = FormOfBackup(backup);
  if (owner.told_by_files && !SameName(owner.form, form)) {
    *why = form + " has no backup: " + backup + " is the backup of " + owner.form;
    return {};
  }
  return backup;
}

std::string BackupNameRefusal(const std::string& form, const char* extension) {
  const std::string backup = ReplaceExtension(form, extension);
  if (!NameInUse(backup)) return {};
  const BackupOwner owner = FormOfBackup(backup);
  if (owner.told_by_files && !SameName(owner.form, form)) {
    return "its backup name " + backup + " is the backup of " + owner.form;
  }
  return "its backup name " + backup + " is taken";
}

std::map<std::string, std::string> SharedBackupNames(const std::vector<std::string>& forms,
                                                     bool binary_forms, bool text_forms) {
  // One folder may be written several ways ("p", "./p", "p/"): its
  // identity tells.
  using FolderKey = std::tuple<DeviceId, InodeId, std::string>;
  std::map<std::string, FolderKey> folders;
  std::map<std::pair<FolderKey, std::string>, std::vector<std::string>> by_backup;
  for (const std::string& form : forms) {
    const std::string folder = FolderOf(form);
    auto known = folders.find(folder);
    if (known == folders.end()) {
      std::optional<PathAttributes> attributes = ReadPathAttributes(folder);
      FolderKey key = attributes ? FolderKey{attributes->device, attributes->inode, {}}
                                 : FolderKey{0, 0, folder};
      known = folders.emplace(folder, key).first;
    }
    by_backup[{known->second, BackupKey(NameOf(form))}].push_back(form);
  }
  std::map<std::string, std::string> refused;
  for (const auto& [key, sharing] : by_backup) {
    if (sharing.size() < 2) continue;
    // The backup each one would take: a binary form its .bindfm, a text
    // form to be rewritten its .txtdfm.
    std::map<const char*, std::vector<std::string>> taking;
    for (const std::string& form : sharing) {
      FormKind kind = FormKind::kBinary;  // a file that cannot be read may be one
      try {
        FormOpening opening = OpenFormFile(form, OpenRules{FileLock::kNone, 64, true});
        if (opening.form) {
          kind = KindOfForm(std::string_view(opening.form->head.get(), opening.form->head_size));
        } else if (opening.failure == OpenFailure::kMissing ||
                   opening.failure == OpenFailure::kNotARegularFile) {
          kind = FormKind::kNotForm;
        }
      } catch (const EStreamError&) {
      }
      if (kind == FormKind::kBinary && binary_forms) taking[kBackupExtension].push_back(form);
      if (kind == FormKind::kText && text_forms) taking[kTextBackupExtension].push_back(form);
    }
    for (const auto& [extension, forms_taking] : taking) {
      if (forms_taking.size() < 2) continue;
      for (const std::string& form : forms_taking) {
        std::vector<std::string> others;
        for (const std::string& other : forms_taking) {
          if (&other != &form) others.push_back(other);
        }
        refused[form] = "its backup name " + ReplaceExtension(form, extension) +
                        " is also that of " + Listed(others) +
                        (others.size() == 1 ? "; rename one of the two to convert both"
                                            : "; rename all but one of them to convert them");
      }
    }
  }
  return refused;
}

}  // namespace quillgate
