// libFuzzer target: the backup name of a form file, and the scan's extension
// test, over arbitrary bytes as a path.
//
// Input layout: the first byte chooses the code page (its value modulo 14,
// in the order of kCodePages below), the rest is the path. Every lead-byte
// table is thus in play, and so are names that are not UTF-8.
//
// For a path p, its name n (the bytes after its last "/") and its backup
// b = ReplaceExtension(p, ".bindfm"), a finding is (__builtin_trap):
//  - b not in p's folder: not the same bytes up to and including p's last
//    "/", or a "/" after them;
//  - b not ending in ".bindfm";
//  - b equal to p, where p does not already end in ".bindfm" (only such a
//    name keeps its name: the converter then finds its backup name taken);
//  - b not p with ExtensionOf(n) replaced: the scan and the converter would
//    disagree on what the extension is, so that a form file the scan lists
//    ("a.dfm") would be backed up under another name than "a.bindfm", or one
//    it skips would lose a "." that is half of a character.
//
// The checks are on bytes. A path ending in "/" names a folder, never a form
// file, and b then lies inside it; a path with a zero byte never reaches
// the kernel (no name from a folder listing or the command line holds one),
// which would cut it short. Both still have to meet the byte checks, as
// ReplaceExtension treats those bytes like any other.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "files/folder_scan.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"

namespace {

// Every code page that can be chosen: the single-byte ones all have an
// empty lead-byte table, but their converters differ.
constexpr auto& kCodePages = quillgate::kSupportedCodePages;

constexpr std::string_view kBackup = ".bindfm";

void UseCodePage(int code_page) {
  static int current = 0;
  if (code_page != current) {
    quillgate::SetCodePage(code_page);
    current = code_page;
  }
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  UseCodePage(kCodePages[data[0] % std::size(kCodePages)]);
  const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string backup = quillgate::ReplaceExtension(path, std::string(kBackup));

  const std::size_t slash = path.rfind('/');
  const std::size_t folder_size = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view folder(path.data(), folder_size);
  const std::string_view name = std::string_view(path).substr(folder_size);

  Check(std::string_view(backup).substr(0, folder_size) == folder);
  Check(backup.find('/', folder_size) == std::string::npos);
  Check(EndsWith(backup, kBackup));
  Check(backup != path || EndsWith(path, kBackup));

  const std::string_view extension = quillgate::ExtensionOf(name);
  Check(std::string_view(backup).substr(0, backup.size() - kBackup.size()) ==
        std::string_view(path).substr(0, path.size() - extension.size()));
  return 0;
}
