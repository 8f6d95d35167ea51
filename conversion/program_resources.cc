#include "conversion/program_resources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "conversion/form_reader.h"
#include "platform/ansi_to_utf8.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

constexpr std::uint16_t kRcData = 10;
// No real program comes near these; a hostile one that holds more would
// cost memory out of proportion to its size.
constexpr std::size_t kMostRcData = 1 << 20;
constexpr std::size_t kMostForms = 1 << 14;
// A form's resource is named after its class, at most 255 characters; a
// longer name is no form's.
constexpr std::size_t kLongestName = 256;
// Enough of a form's head for its signature, an object prefix and the two
// names of its root object.
constexpr std::size_t kFormHeadSize = 4 + 6 + 256 + 256;

[[noreturn]] void Damaged(const std::string& what) { throw EReadError(what); }

void CheckNameLength(std::uint64_t at, std::size_t units) {
  if (units > kLongestName) {
    Damaged("the resource name at byte " + std::to_string(at) + " is " + std::to_string(units) +
            " characters long, more than the " + std::to_string(kLongestName) + " of any form's");
  }
}

[[noreturn]] void TooManyRcData() {
  Damaged("its resources hold more than " + std::to_string(kMostRcData) + " RCDATA entries");
}

std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return "0x" + text;
}

// The file's bytes read where they are asked for, through one block kept
// in memory: a resource directory is many small records close together.
class FileBytes {
 public:
  FileBytes(ByteStream& file, std::uint64_t size) : file_(file), size_(size) {}

  std::uint64_t Size() const { return size_; }
  bool Has(std::uint64_t offset, std::uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

  // `count` bytes at `offset`, which the caller has checked with Has.
  void Read(std::uint64_t offset, void* destination, std::size_t count) {
    auto* out = static_cast<unsigned char*>(destination);
    if (count > kBlockSize / 2) {
      ReadExactly(offset, out, count);
      return;
    }
    if (offset < block_start_ || offset + count > block_start_ + block_fill_) {
      block_start_ = offset - offset % 4096;
      block_fill_ = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size_ - block_start_));
      ReadExactly(block_start_, block_, block_fill_);
    }
    std::memcpy(out, block_ + (offset - block_start_), count);
  }
  std::uint16_t U16(std::uint64_t offset) {
    unsigned char b[2];
    Read(offset, b, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::uint32_t U32(std::uint64_t offset) {
    unsigned char b[4];
    Read(offset, b, 4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }

 private:
  static constexpr std::size_t kBlockSize = 65536;

  void ReadExactly(std::uint64_t offset, unsigned char* out, std::size_t count) {
    file_.Seek(static_cast<std::int64_t>(offset), SeekOrigin::kBegin);
    std::size_t done = 0;
    while (done < count) {
      const std::size_t n = file_.Read(out + done, count - done);
      // The file became shorter than it was when its size was taken.
      if (n == 0) throw EReadError(kStreamReadError);
      done += n;
    }
  }

  ByteStream& file_;
  std::uint64_t size_;
  unsigned char block_[kBlockSize];
  std::uint64_t block_start_ = 0;
  std::size_t block_fill_ = 0;
};

// A resource found in a directory, before its data is looked at. Its name
// is kept once, in the reader's list of names, for all its languages.
struct FoundResource {
  std::size_t name = 0;
  std::uint16_t language = 0;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

std::string NameOf(std::uint16_t id) {
  std::string name(1, '#');
  name += std::to_string(id);
  return name;
}

std::string WithLanguage(const std::string& name, std::uint16_t language) {
  return name + " (language " + std::to_string(language) + ")";
}

// The root object's class and name from the head of a form stream, as
// far as the head holds them.
void ReadRootNames(std::string_view head, ProgramForm& form) {
  std::size_t i = 4;
  if (i < head.size() && (static_cast<unsigned char>(head[i]) & 0xF0) == 0xF0) {
    const bool position = (head[i] & kChildPositionFlag) != 0;
    ++i;
    if (position && i < head.size()) {
      const auto tag = static_cast<unsigned char>(head[i]);
      i += tag == Int8Tag ? 2 : tag == Int16Tag ? 3 : 5;
    }
  }
  std::string names[2];
  for (std::string& name : names) {
    if (i >= head.size()) return;
    const std::size_t length = static_cast<unsigned char>(head[i]);
    if (length > head.size() - i - 1) return;
    name.assign(head.substr(i + 1, length));
    i += 1 + length;
  }
  form.class_name = std::move(names[0]);
  form.object_name = std::move(names[1]);
}

// Keeps the resources whose data begins with "TPF0", with their roots'
// names. Their sizes together are at most the file's: resources that share
// their bytes would have the same bytes converted again and again.
ProgramForms KeepForms(FileBytes& bytes, ResourceContainer container,
                       const std::vector<FoundResource>& found, const std::vector<std::string>& names) {
  ProgramForms program;
  program.container = container;
  std::uint64_t total = 0;
  std::string head;
  for (const FoundResource& resource : found) {
    if (resource.size < 4) continue;
    head.resize(std::min<std::size_t>(resource.size, kFormHeadSize));
    bytes.Read(resource.offset, head.data(), head.size());
    if (head.compare(0, 4, "TPF0") != 0) continue;
    if (program.forms.size() == kMostForms) {
      Damaged("its resources hold more than " + std::to_string(kMostForms) + " forms");
    }
    total += resource.size;
    if (total > bytes.Size()) {
      Damaged("its forms overlap: they hold more bytes than the file's " +
              std::to_string(bytes.Size()));
    }
    ProgramForm form;
    form.name = names[resource.name];
    form.language = resource.language;
    form.offset = resource.offset;
    form.size = resource.size;
    ReadRootNames(head, form);
    program.forms.push_back(std::move(form));
  }
  return program;
}

// --- 32-bit resource files ---------------------------------------------

// A resource file begins with an empty entry: no data, a header of 32
// bytes, type 0 and name 0.
constexpr unsigned char kResourceFileStart[16] = {0, 0, 0, 0, 0x20, 0, 0, 0,
                                                  0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};

// A type or name field of an entry's header at `*at`, which it moves past:
// 0xFFFF and a number, or UTF-16 units ended by a zero.
std::string ReadHeaderName(FileBytes& bytes, std::uint64_t& at, std::uint64_t header_end,
                           bool* numbered, bool form_name) {
  *numbered = false;
  if (at + 2 > header_end) Damaged("the resource header at byte " + std::to_string(at) + " is cut short");
  std::uint16_t unit = bytes.U16(at);
  if (unit == 0xFFFF) {
    if (at + 4 > header_end) Damaged("the resource header at byte " + std::to_string(at) + " is cut short");
    *numbered = true;
    const std::uint16_t id = bytes.U16(at + 2);
    at += 4;
    return NameOf(id);
  }
  const std::uint64_t start = at;
  std::u16string units;
  while (true) {
    if (at + 2 > header_end) {
      Damaged("a resource name at byte " + std::to_string(at) + " runs past the end of its header");
    }
    unit = bytes.U16(at);
    if (unit == 0) break;
    units.push_back(static_cast<char16_t>(unit));
    if (form_name) CheckNameLength(start, units.size());
    at += 2;
  }
  at += 2;
  std::string name;
  AppendUtf16AsUtf8(units.data(), units.size(), name);
  return name;
}

ProgramForms ReadResourceFile(FileBytes& bytes) {
  std::vector<FoundResource> found;
  std::vector<std::string> names;
  std::uint64_t at = 0;
  const std::uint64_t end = bytes.Size();
  // Each entry takes at least 32 bytes, so the walk ends within the file's
  // size / 32 steps. Up to 7 bytes of padding may end the file.
  while (end - at >= 8) {
    const std::uint32_t data_size = bytes.U32(at);
    const std::uint32_t header_size = bytes.U32(at + 4);
    if (header_size < 32 || header_size % 4 != 0) {
      Damaged("the resource header at byte " + std::to_string(at) + " has a size of " +
              std::to_string(header_size) + " bytes");
    }
    if (!bytes.Has(at, header_size)) {
      Damaged("truncated: the resource header at byte " + std::to_string(at) +
              " ends past its end at byte " + std::to_string(end));
    }
    const std::uint64_t header_end = at + header_size;
    std::uint64_t field = at + 8;
    bool numbered_type = false;
    bool numbered_name = false;
    const std::string type = ReadHeaderName(bytes, field, header_end, &numbered_type, false);
    const bool rcdata = numbered_type && type == NameOf(kRcData);
    const std::string name = ReadHeaderName(bytes, field, header_end, &numbered_name, rcdata);
    field = (field + 3) / 4 * 4;
    if (field + 16 > header_end) {
      Damaged("the resource header at byte " + std::to_string(at) + " is cut short");
    }
    const std::uint16_t language = bytes.U16(field + 6);
    if (!bytes.Has(header_end, data_size)) {
      Damaged("truncated: the " + std::to_string(data_size) + " bytes of resource " +
              WithLanguage(name, language) + " at byte " + std::to_string(header_end) +
              " go past its end at byte " + std::to_string(end));
    }
    if (rcdata) {
      if (found.size() == kMostRcData) TooManyRcData();
      names.push_back(name);
      found.push_back({names.size() - 1, language, header_end, data_size});
    }
    at = (header_end + data_size + 3) / 4 * 4;
  }
  return KeepForms(bytes, ResourceContainer::kResourceFile, found, names);
}

// --- Programs and libraries (PE) ---------------------------------------

struct Section {
  char name[9] = {};
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t characteristics = 0;

  std::uint64_t VirtualEnd() const {
    return std::uint64_t{virtual_address} + std::max(virtual_size, raw_size);
  }
};

// A section named as executable compressors name theirs, or code with no
// bytes in the file: space that the program fills itself once it runs,
// which only an unpacking stub does.
bool IsCompressorSection(const Section& section) {
  constexpr std::uint32_t kExecutable = 0x20000000;
  if (section.raw_size == 0 && section.virtual_size != 0 && (section.characteristics & kExecutable) != 0) {
    return true;
  }
  // Names in place rather than pointers to them: no relocated data.
  static constexpr char kNames[][12] = {
      "UPX0", "UPX1", "UPX2", "UPX!", ".UPX0", ".UPX1", ".aspack", ".adata", "ASPack",
      "PEC2", "pec1", "pec2", "PEC2TO", "PECompact2", ".MPRESS1", ".MPRESS2", ".petite",
      "nsp0", "nsp1", ".nsp0", ".nsp1", "FSG!", "MEW", ".packed", ".RLPack", ".enigma1",
      ".enigma2", ".themida", ".vmp0", ".vmp1", "kkrunchy", "PELOCKnt", ".perplex", ".yP",
      ".neolit", ".WWPACK", "BitArts", "!EPack"};
  for (const auto& name : kNames) {
    if (std::strncmp(section.name, name, 8) == 0) return true;
  }
  return false;
}

class PeReader {
 public:
  PeReader(FileBytes& bytes, std::uint64_t pe_offset) : bytes_(bytes), pe_(pe_offset) {}

  ProgramForms Read() {
    ReadHeaders();
    compressed_ = std::any_of(sections_.begin(), sections_.end(), IsCompressorSection);
    if (resource_rva_ == 0 || resource_size_ == 0) {
      if (compressed_) Damaged(kCompressedProgram);
      Damaged(kNoResources);
    }
    const Section* section = SectionOf(resource_rva_);
    if (section == nullptr) {
      Damaged("its resource directory at RVA " + Hex(resource_rva_) + " lies in no section");
    }
    if (resource_rva_ - section->virtual_address >= section->raw_size) {
      // Space that the program fills itself once it runs.
      if (compressed_ || section->raw_size == 0) Damaged(kCompressedProgram);
      Damaged("its resource directory at RVA " + Hex(resource_rva_) + " lies past the bytes of section " +
              section->name);
    }
    base_ = section->raw_offset + (resource_rva_ - section->virtual_address);
    area_end_ = std::uint64_t{section->raw_offset} + section->raw_size;
    ReadDirectory(base_, 0, 0);
    ProgramForms program =
        KeepForms(bytes_, pe32_ ? ResourceContainer::kPe32 : ResourceContainer::kPe64, found_, names_);
    if (program.forms.empty() && compressed_) Damaged(kCompressedProgram);
    return program;
  }

 private:
  std::string TruncatedAt(std::uint64_t end) const {
    return "truncated: its headers end at byte " +
           std::to_string(end) + ", past its end at byte " + std::to_string(bytes_.Size());
  }

  void ReadHeaders() {
    // "PE\0\0", the file header (20 bytes), then the optional header.
    if (!bytes_.Has(pe_, 24)) Damaged(TruncatedAt(pe_ + 24));
    const std::uint16_t section_count = bytes_.U16(pe_ + 6);
    const std::uint16_t optional_size = bytes_.U16(pe_ + 20);
    const std::uint64_t optional = pe_ + 24;
    if (!bytes_.Has(optional, 2)) Damaged(TruncatedAt(optional + 2));
    const std::uint16_t magic = bytes_.U16(optional);
    if (magic != 0x10B && magic != 0x20B) Damaged("not a 32-bit or 64-bit Windows program");
    pe32_ = magic == 0x10B;
    // The number of data directories, then the directories: the resource
    // directory is the third.
    const std::uint64_t count_at = pe32_ ? 92 : 108;
    const std::uint64_t resource_at = count_at + 4 + 2 * 8;
    if (optional_size >= resource_at + 8) {
      if (!bytes_.Has(optional, resource_at + 8)) Damaged(TruncatedAt(optional + resource_at + 8));
      if (bytes_.U32(optional + count_at) > 2) {
        resource_rva_ = bytes_.U32(optional + resource_at);
        resource_size_ = bytes_.U32(optional + resource_at + 4);
      }
    }
    const std::uint64_t table = optional + optional_size;
    const std::uint64_t table_size = std::uint64_t{section_count} * 40;
    if (!bytes_.Has(table, table_size)) Damaged(TruncatedAt(table + table_size));
    std::uint64_t sections_end = 0;
    sections_.resize(section_count);
    for (std::uint16_t i = 0; i < section_count; ++i) {
      Section& s = sections_[i];
      const std::uint64_t at = table + 40 * std::uint64_t{i};
      bytes_.Read(at, s.name, 8);
      s.virtual_size = bytes_.U32(at + 8);
      s.virtual_address = bytes_.U32(at + 12);
      s.raw_size = bytes_.U32(at + 16);
      s.raw_offset = bytes_.U32(at + 20);
      s.characteristics = bytes_.U32(at + 36);
      if (s.raw_size != 0) sections_end = std::max(sections_end, std::uint64_t{s.raw_offset} + s.raw_size);
    }
    // The system refuses to load a program whose sections lie past its end.
    if (sections_end > bytes_.Size()) {
      Damaged("truncated: its sections end at byte " + std::to_string(sections_end) +
              ", past its end at byte " + std::to_string(bytes_.Size()));
    }
  }

  // The section whose memory holds `rva`, or nullptr.
  const Section* SectionOf(std::uint64_t rva) const {
    for (const Section& s : sections_) {
      if (rva >= s.virtual_address && rva < s.VirtualEnd()) return &s;
    }
    return nullptr;
  }

  std::string PastSection(std::uint64_t at, const std::string& what) const {
    return what + " at byte " + std::to_string(at) +
           " goes past the end of its section at byte " + std::to_string(area_end_);
  }

  // A name of the directory: a count of UTF-16 units and the units.
  std::string ReadName(std::uint32_t offset) {
    const std::uint64_t at = base_ + offset;
    if (!bytes_.Has(at, 2) || at + 2 > area_end_) Damaged(PastSection(at, "a resource name"));
    const std::uint16_t length = bytes_.U16(at);
    if (at + 2 + 2 * std::uint64_t{length} > area_end_) Damaged(PastSection(at, "a resource name"));
    CheckNameLength(at, length);
    // Names that share their bytes would be read again and again.
    name_bytes_ += 2 + 2 * std::uint64_t{length};
    if (name_bytes_ > area_end_ - base_) {
      Damaged("its resource names overlap: they hold more bytes than their section");
    }
    std::u16string units(length, u'\0');
    for (std::uint16_t i = 0; i < length; ++i) units[i] = static_cast<char16_t>(bytes_.U16(at + 2 + 2 * i));
    std::string name;
    AppendUtf16AsUtf8(units.data(), units.size(), name);
    return name;
  }

  // The directory at `at`, of `level` 0 (types), 1 (names) or 2
  // (languages); `name` is the resource's below level 1.
  void ReadDirectory(std::uint64_t at, int level, std::size_t name) {
    if (!visited_.insert(at).second) {
      Damaged("its resource directory loops: the directory at byte " + std::to_string(at) +
              " is reached twice");
    }
    if (at + 16 > area_end_) Damaged(PastSection(at, "the resource directory"));
    const std::uint64_t count = std::uint64_t{bytes_.U16(at + 12)} + bytes_.U16(at + 14);
    if (at + 16 + 8 * count > area_end_) {
      Damaged("the resource directory at byte " + std::to_string(at) + " holds " + std::to_string(count) +
              " entries, past the end of its section at byte " + std::to_string(area_end_));
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t entry = at + 16 + 8 * i;
      const std::uint32_t id_or_name = bytes_.U32(entry);
      const std::uint32_t target = bytes_.U32(entry + 4);
      const bool named = (id_or_name & 0x80000000u) != 0;
      const bool directory = (target & 0x80000000u) != 0;
      const std::uint32_t offset = target & 0x7FFFFFFFu;
      if (level == 0) {
        // Forms are RCDATA only; no other type is looked into.
        if (named || id_or_name != kRcData) continue;
        if (!directory) Damaged("the RCDATA entry at byte " + std::to_string(entry) + " has no names");
        ReadDirectory(base_ + offset, 1, 0);
      } else if (level == 1) {
        names_.push_back(named ? ReadName(id_or_name & 0x7FFFFFFFu)
                               : NameOf(static_cast<std::uint16_t>(id_or_name)));
        if (!directory) Damaged("resource " + names_.back() + " has no languages");
        ReadDirectory(base_ + offset, 2, names_.size() - 1);
      } else {
        const auto language = static_cast<std::uint16_t>(id_or_name);
        if (directory) {
          Damaged("the resource directory is nested deeper than three levels under resource " +
                  WithLanguage(names_[name], language));
        }
        ReadData(base_ + offset, name, language);
      }
    }
  }

  // A data entry: the RVA of the data, its size, a code page and a word
  // kept for the system.
  void ReadData(std::uint64_t at, std::size_t name, std::uint16_t language) {
    if (at + 16 > area_end_) {
      Damaged(PastSection(at, "the entry of resource " + WithLanguage(names_[name], language)));
    }
    const std::uint32_t rva = bytes_.U32(at);
    const std::uint32_t size = bytes_.U32(at + 4);
    if (size == 0) return;
    const Section* section = SectionOf(rva);
    const std::string resource = "resource " + WithLanguage(names_[name], language);
    if (section == nullptr) {
      Damaged("the data of " + resource + " at RVA " + Hex(rva) + " lies in no section");
    }
    const std::uint64_t inside = rva - section->virtual_address;
    if (inside >= section->raw_size) {
      if (compressed_ || section->raw_size == 0) Damaged(kCompressedProgram);
      Damaged("the data of " + resource + " at RVA " + Hex(rva) + " lies past the bytes of section " +
              section->name);
    }
    if (size > section->raw_size - inside) {
      Damaged("the " + std::to_string(size) + " bytes of " + resource + " at RVA " + Hex(rva) +
              " go past the end of section " + section->name);
    }
    if (found_.size() == kMostRcData) TooManyRcData();
    found_.push_back({name, language, section->raw_offset + inside, size});
  }

  FileBytes& bytes_;
  std::uint64_t pe_;
  bool pe32_ = true;
  std::uint32_t resource_rva_ = 0;
  std::uint32_t resource_size_ = 0;
  std::vector<Section> sections_;
  bool compressed_ = false;
  std::uint64_t base_ = 0;      // the resource directory's root in the file
  std::uint64_t area_end_ = 0;  // the end of its section's bytes
  std::set<std::uint64_t> visited_;
  std::vector<std::string> names_;  // of the RCDATA resources, each read once
  std::uint64_t name_bytes_ = 0;
  std::vector<FoundResource> found_;
};

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ProgramForms ReadProgramForms(ByteStream& file, std::uint64_t size) {
  auto bytes = std::make_unique<FileBytes>(file, size);
  unsigned char head[64] = {};
  const std::size_t head_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
  bytes->Read(0, head, head_size);
  if (head_size >= sizeof kResourceFileStart &&
      std::memcmp(head, kResourceFileStart, sizeof kResourceFileStart) == 0) {
    return ReadResourceFile(*bytes);
  }
  if (head_size < 2 || head[0] != 'M' || head[1] != 'Z') Damaged(kNotAProgram);
  if (head_size < 64) Damaged("truncated: its headers end at byte 64, past its end at byte " + std::to_string(size));
  const std::uint32_t pe_offset = static_cast<std::uint32_t>(head[60]) | head[61] << 8 |
                                  head[62] << 16 | static_cast<std::uint32_t>(head[63]) << 24;
  if (!bytes->Has(pe_offset, 4)) Damaged("not a 32-bit or 64-bit Windows program");
  unsigned char signature[4];
  bytes->Read(pe_offset, signature, 4);
  if (std::memcmp(signature, "PE\0\0", 4) != 0) Damaged("not a 32-bit or 64-bit Windows program");
  return PeReader(*bytes, pe_offset).Read();
}

std::string FormResourceName(const ProgramForms& program, const ProgramForm& form) {
  for (const ProgramForm& other : program.forms) {
    if (&other != &form && SameLetters(other.name, form.name)) {
      return form.name + ":" + std::to_string(form.language);
    }
  }
  return form.name;
}

const ProgramForm* FindProgramForm(const ProgramForms& program, std::string_view resource) {
  std::vector<const ProgramForm*> named;
  for (const ProgramForm& form : program.forms) {
    if (SameLetters(form.name, resource)) named.push_back(&form);
  }
  if (named.empty()) {
    // NAME:LANGUAGE
    const std::size_t colon = resource.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == resource.size() ||
        resource.size() - colon > 6) {
      return nullptr;
    }
    unsigned language = 0;
    for (char c : resource.substr(colon + 1)) {
      if (c < '0' || c > '9') return nullptr;
      language = language * 10 + static_cast<unsigned>(c - '0');
    }
    for (const ProgramForm& form : program.forms) {
      if (form.language == language && SameLetters(form.name, resource.substr(0, colon))) return &form;
    }
    return nullptr;
  }
  if (named.size() > 1) {
    std::string languages;
    for (const ProgramForm* form : named) {
      languages += (languages.empty() ? "" : ", ") + std::to_string(form->language);
    }
    throw EReadError(std::string(resource) + " is there in several languages (" + languages +
                     "): name one as " + std::string(resource) + ":LANGUAGE");
  }
  return named.front();
}

std::string ReadFormData(ByteStream& file, const ProgramForm& form) {
  std::string data;
  ReadFormData(file, form, data);
  return data;
}

void ReadFormData(ByteStream& file, const ProgramForm& form, std::string& data) {
  data.resize(form.size);
  file.Seek(static_cast<std::int64_t>(form.offset), SeekOrigin::kBegin);
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t n = file.Read(data.data() + done, data.size() - done);
    if (n == 0) throw EReadError(kStreamReadError);
    done += n;
  }
}

void ConvertProgramForm(const ProgramForm& form, std::string_view data, ByteStream& output,
                        TextEncoding encoding, ConversionStats* stats) {
  // Positions count from the program's start: the place of damage names
  // the program's byte.
  MemoryViewStream input(data, static_cast<std::int64_t>(form.offset));
  ConvertFormStream(input, output, stats, encoding);
}

void ConvertProgramForm(const ProgramForm& form, ByteStream& program, ByteStream& output,
                        TextEncoding encoding, ConversionStats* stats) {
  StreamWindow input(program, form.offset, form.offset + form.size);
  ConvertFormStream(input, output, stats, encoding);
}

}  // namespace quillgate
