#include "files/form_names.h"

#include <string_view>

#include "platform/code_page.h"
#include "platform/file_services.h"

namespace quillgate {
namespace {

constexpr char kTemporaryMark[] = ".quillgate-";
constexpr std::size_t kTemporaryMarkSize = sizeof kTemporaryMark - 1;
constexpr std::size_t kTemporaryRandom = 6;
// Names are at most 255 bytes; the mark, the random part and the dot must
// fit beside the form's name.
constexpr std::size_t kTemporaryNameRoom = 255 - 1 - kTemporaryMarkSize - kTemporaryRandom;

}  // namespace

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  // The name decides how it is read, as the scan reads it: a UTF-8 name in
  // a folder whose name is not UTF-8 is still UTF-8. The system ends a
  // folder name at its separator whatever byte comes before it; read as a
  // trail byte, it would put the backup in another folder.
  const std::string_view name = NameOf(path);
  const std::size_t start = path.size() - name.size();
  const LeadBytes& lead_bytes = LeadBytesForFileName(name);
  // i is the 1-based position of the byte looked at.
  std::size_t i = path.size();
  while (i > start) {
    if (path[i - 1] == '.') {
      if (IsTrailByte(path, i, lead_bytes)) {
        i = i >= 2 ? i - 2 : 0;  // the whole double-byte character
        continue;
      }
      return path.substr(0, i - 1) + extension;
    }
    --i;
  }
  return path + extension;
}

std::string TemporaryTextPrefix(const std::string& path) {
  std::string_view name = NameOf(path);
  std::string prefix = path.substr(0, path.size() - name.size());
  prefix += '.';
  prefix += name.substr(0, kTemporaryNameRoom);
  prefix += kTemporaryMark;
  return prefix;
}

bool IsTemporaryTextName(const std::string& name) {
  if (name.size() < 1 + kTemporaryMarkSize + kTemporaryRandom || name[0] != '.') return false;
  return name.compare(name.size() - kTemporaryRandom - kTemporaryMarkSize, kTemporaryMarkSize,
                      kTemporaryMark) == 0;
}

std::string FormNameOfTemporary(const std::string& name) {
  if (!IsTemporaryTextName(name)) return {};
  const std::size_t size = name.size() - 1 - kTemporaryMarkSize - kTemporaryRandom;
  if (size == 0 || size >= kTemporaryNameRoom) return {};  // cut to fit, maybe
  return name.substr(1, size);
}

}  // namespace quillgate
