/*
 * Walks a folder tree, sorting what it meets into forms, backups, leftover temporary texts and
 * problems, and tells form files by their extension. SearchFormFiles starts the recursion in
 * SearchEntry, which reads attributes only for an entry of unknown kind, puts a file in at most
 * one list, and lists a folder to call itself on its entries. Results are only appended to the
 * caller's FormFileSearch, so several searches can share one.
 */
#include "files/folder_scan.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "files/form_file_batch.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"
#include "platform/file_services.h"

namespace quillgate {

std::string_view ExtensionOf(std::string_view name) {
  const LeadBytes& lead_bytes = LeadBytesForFileName(name);
  std::size_t i = name.size();  // 1-based position
  while (i >= 1) {
    if (name[i - 1] == '.') {
      if (!IsTrailByte(name, i, lead_bytes)) return name.substr(i - 1);
      // Passes over the lead byte along with its trail byte: a "." at position 5 sends the scan on
      // to 3.
      i = i >= 2 ? i - 2 : 0;
      continue;
    }
    --i;
  }
  return {};
}

namespace {

void SearchEntry(const std::string& path, EntryKind kind, bool top, const SearchRules& rules,
                 FormFileSearch& found) {
  const std::string_view name = NameOf(path);
  if (kind == EntryKind::kUnknown) {
    std::string failure;
    std::optional<PathAttributes> attributes = ReadPathAttributes(path, &failure);
    if (!attributes) {
      // Only what bears a form file's name is missed; a broken link to
      // anything else is none of ours.
      const std::string_view extension = ExtensionOf(name);
      if (top || IsFormFileExtension(extension, rules.exact_case) ||
          extension == kBackupExtension || extension == kTextBackupExtension) {
        found.problems.push_back({path, failure});
      }
      return;
    }
    // A link to a file goes on and is judged by its own name, not its target's.
    if (attributes->is_folder && attributes->is_link && !top) return;
    kind = attributes->is_folder ? EntryKind::kFolder : EntryKind::kFile;
  }
  if (kind == EntryKind::kFile) {
    const std::string_view extension = ExtensionOf(name);
    // `top` is tested first, so a ".bindfm" file given as the start path lands in `forms`, not
    // `backups`.
    if (top || IsFormFileExtension(extension, rules.exact_case)) {
      found.forms.push_back(path);
    } else if (extension == kBackupExtension || extension == kTextBackupExtension) {
      found.backups.push_back(path);
    } else if (IsTemporaryTextName(std::string(name))) {
      found.temporaries.push_back(path);
    }
    return;
  }
  std::string failure;
  std::vector<FolderEntry> entries = ListFolder(path, &failure);
  // Entries that did come back are still searched, so one folder can add both a problem and forms.
  if (!failure.empty()) found.problems.push_back({path, failure});
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& entry : entries) {
    SearchEntry(JoinPath(path, entry.name), entry.kind, false, rules, found);
  }
}

}  // namespace

void SearchFormFiles(const std::string& path, FormFileSearch& found, const SearchRules& rules) {
  SearchEntry(path, EntryKind::kUnknown, true, rules, found);
}

bool IsFormFileExtension(std::string_view extension, bool exact_case) {
  constexpr std::string_view form = kFormFileExtension;
  // Different lengths compare unequal here, so the loop can index `extension` by the positions of
  // `form`.
  if (exact_case || extension.size() != form.size()) return extension == form;
  for (std::size_t i = 0; i < form.size(); ++i) {
    // ASCII letters only: a locale's case rules have no say in a file name.
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != form[i]) return false;
  }
  return true;
}

}  // namespace quillgate
