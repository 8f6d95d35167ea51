/*
 * Assembles PE images and resource files in a std::string, storing header fields at computed
 * offsets with Put16 and Put32. For a program, ResourceSection builds the resource tree with
 * offsets counted from its own start; BuildProgram then writes the headers, appends the sections
 * and shifts the reported offsets to file positions. A resource file has no tree: each resource
 * becomes a header followed by its data. Both forms store a name such as #7 as a number and other
 * names as UTF-16.
 */
#include "testing/program_builder.h"

#include <algorithm>

namespace quillgate::testing {
namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;

// A value already on a boundary stays there: with alignment 0x200, 0x200 stays 0x200 and 0x201
// becomes 0x400. The alignment must not be zero.
std::size_t AlignUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// UTF-8 to UTF-16 units; the names the tests give are well-formed.
std::u16string Utf16(std::string_view utf8) {
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    if (c >= 0x10000) {
      // Code points past 0xFFFF take a surrogate pair: U+1F600 leaves 0xF600 here, which gives
      // 0xD83D and then 0xDE00.
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return units;
}

bool Numbered(const std::string& name) { return !name.empty() && name[0] == '#'; }
// Call only after Numbered has returned true, since the first character is dropped unchecked.
// std::stoul throws if no digits follow it.
std::uint16_t NumberOf(const std::string& name) {
  return static_cast<std::uint16_t>(std::stoul(name.substr(1)));
}

// The items are indices into the caller's resource vector. Resources that share type and name land
// in one group and become the language entries below that name.
struct NameGroup {
  std::string name;
  std::vector<std::size_t> items;
};
struct TypeGroup {
  std::uint16_t type;
  std::vector<NameGroup> names;
};

// Linear searches keep types and names in order of first appearance. The iterators are reassigned
// from insert because growing a vector invalidates the old ones.
std::vector<TypeGroup> Group(const std::vector<TestResource>& resources) {
  std::vector<TypeGroup> types;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const TestResource& r = resources[i];
    auto type = std::find_if(types.begin(), types.end(), [&](const TypeGroup& t) { return t.type == r.type; });
    if (type == types.end()) type = types.insert(types.end(), TypeGroup{r.type, {}});
    auto name = std::find_if(type->names.begin(), type->names.end(),
                             [&](const NameGroup& n) { return n.name == r.name; });
    if (name == type->names.end()) name = type->names.insert(type->names.end(), NameGroup{r.name, {}});
    name->items.push_back(i);
  }
  // Named entries come before numbered ones, as the format asks.
  for (TypeGroup& type : types) {
    // Stable, so that named and numbered entries each keep the order they were given in.
    std::stable_partition(type.names.begin(), type.names.end(),
                          [](const NameGroup& n) { return !Numbered(n.name); });
  }
  return types;
}

// Fills the two entry counts of a 16-byte directory header; its first twelve bytes stay zero. The
// entries, 8 bytes each, follow directly after it.
void PutDirectory(std::string& s, std::size_t at, std::size_t named, std::size_t numbered) {
  Put16(s, at + 12, static_cast<std::uint16_t>(named));
  Put16(s, at + 14, static_cast<std::uint16_t>(numbered));
}

// The resource section, its offsets relative to its start; `rva` is where
// it is loaded, `data_rva` (when not 0) where the data is said to be.
std::string ResourceSection(const std::vector<TestResource>& resources, std::uint32_t rva,
                            std::uint32_t data_rva, ProgramLayout& layout) {
  const std::vector<TypeGroup> types = Group(resources);
  // The first pass only assigns offsets: root, type directories, name directories, data entries,
  // strings, data. One resource TFORM1 puts its type directory at 24, name directory at 48, data
  // entry at 72, string at 88 (2 + 12 bytes) and, after rounding 102 up to 8, its data at 104.
  std::size_t size = 16 + 8 * types.size();
  std::vector<std::size_t> type_at, name_at;
  for (const TypeGroup& type : types) {
    type_at.push_back(size);
    size += 16 + 8 * type.names.size();
  }
  for (const TypeGroup& type : types) {
    for (const NameGroup& name : type.names) {
      name_at.push_back(size);
      size += 16 + 8 * name.items.size();
    }
  }
  // Indexed by resource number rather than tree position, so the layout reports entries in the
  // caller's order however they were grouped.
  std::vector<std::size_t> entry_at(resources.size());
  for (const TypeGroup& type : types) {
    for (const NameGroup& name : type.names) {
      for (std::size_t i : name.items) {
        entry_at[i] = size;
        size += 16;
      }
    }
  }
  std::vector<std::size_t> string_at;
  for (const TypeGroup& type : types) {
    for (const NameGroup& name : type.names) {
      // A numbered name also gets an offset, though it takes no space, so that string_at and
      // name_at share one index.
      string_at.push_back(size);
      if (!Numbered(name.name)) size += 2 + 2 * Utf16(name.name).size();
    }
  }
  std::vector<std::size_t> data_at(resources.size());
  for (std::size_t i = 0; i < resources.size(); ++i) {
    size = AlignUp(size, 8);
    data_at[i] = size;
    size += resources[i].data.size();
  }
  // The size is final here, so the writes below stay inside the buffer; fields they leave alone,
  // such as a data entry's code page, remain zero.
  std::string s(size, '\0');
  PutDirectory(s, 0, 0, types.size());
  // Counts names across all types, because name_at and string_at are flat lists. It must advance
  // in the same order as the sizing loops above.
  std::size_t n = 0;
  for (std::size_t t = 0; t < types.size(); ++t) {
    const TypeGroup& type = types[t];
    Put32(s, 16 + 8 * t, type.type);
    // The high bit says that the offset leads to another directory rather than to a data entry.
    Put32(s, 16 + 8 * t + 4, 0x80000000u | static_cast<std::uint32_t>(type_at[t]));
    const std::size_t named = static_cast<std::size_t>(std::count_if(
        type.names.begin(), type.names.end(), [](const NameGroup& g) { return !Numbered(g.name); }));
    PutDirectory(s, type_at[t], named, type.names.size() - named);
    for (std::size_t k = 0; k < type.names.size(); ++k, ++n) {
      const NameGroup& name = type.names[k];
      const std::size_t entry = type_at[t] + 16 + 8 * k;
      if (Numbered(name.name)) {
        Put32(s, entry, NumberOf(name.name));
      } else {
        // In the name field the same bit marks an offset to a length-prefixed UTF-16 string;
        // without it the field is the number itself.
        Put32(s, entry, 0x80000000u | static_cast<std::uint32_t>(string_at[n]));
        const std::u16string units = Utf16(name.name);
        Put16(s, string_at[n], static_cast<std::uint16_t>(units.size()));
        for (std::size_t u = 0; u < units.size(); ++u) Put16(s, string_at[n] + 2 + 2 * u, units[u]);
      }
      Put32(s, entry + 4, 0x80000000u | static_cast<std::uint32_t>(name_at[n]));
      PutDirectory(s, name_at[n], 0, name.items.size());
      for (std::size_t l = 0; l < name.items.size(); ++l) {
        const std::size_t i = name.items[l];
        Put32(s, name_at[n] + 16 + 8 * l, resources[i].language);
        Put32(s, name_at[n] + 16 + 8 * l + 4, static_cast<std::uint32_t>(entry_at[i]));
        // A data entry holds an RVA, unlike the section-relative offsets in the directories. With
        // data_rva set, resource i is said to lie at data_rva + 0x100 * i, so the third is 0x200
        // past it, while its bytes are still copied into this section.
        const std::uint32_t at = data_rva != 0 ? data_rva + static_cast<std::uint32_t>(0x100 * i)
                                               : rva + static_cast<std::uint32_t>(data_at[i]);
        Put32(s, entry_at[i], at);
        Put32(s, entry_at[i] + 4, static_cast<std::uint32_t>(resources[i].data.size()));
        s.replace(data_at[i], resources[i].data.size(), resources[i].data);
      }
    }
  }
  // The first type is the one of the first resource given, so callers wanting RCDATA here must
  // list such a resource first.
  layout.rcdata_directory = type_at.empty() ? 0 : type_at[0];
  layout.data_entries = entry_at;
  layout.data = data_at;
  return s;
}

struct SectionSpec {
  const char* name;
  std::uint32_t rva;
  std::uint32_t virtual_size;
  std::string bytes;  // empty: space without bytes in the file
  std::uint32_t characteristics;
};

}  // namespace

void Put16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// Like Put16, overwrites in place without growing the string, so the caller must have sized it to
// hold every byte written.
void Put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<char>(value >> (8 * k));
}

std::string BuildProgram(const std::vector<TestResource>& resources, const ProgramOptions& options,
                         ProgramLayout* layout_out) {
  ProgramLayout layout;
  const bool pe64 = options.bitness == Bitness::k64;
  const std::string code(1, '\xC3');  // ret
  std::vector<SectionSpec> sections;
  std::uint32_t next_rva = kSectionAlignment;
  std::uint32_t compressed_space = 0;
  if (options.compressor_sections) {
    compressed_space = next_rva;
    sections.push_back({"UPX0", next_rva, 0x10000, "", 0xE0000080});
    next_rva += 0x10000;
    sections.push_back({"UPX1", next_rva, 0x1000, code, 0xE0000040});
    next_rva += 0x1000;
  } else {
    sections.push_back({".text", next_rva, 0x1000, code, 0x60000020});
    next_rva += 0x1000;
  }
  // Must be read before .rsrc is added, while the last section is still the one holding the code:
  // 0x1000 normally, 0x11000 with compressor sections.
  const std::uint32_t entry_point = sections.back().rva;
  std::uint32_t resource_rva = 0;
  std::uint32_t resource_size = 0;
  std::string resource_bytes;
  if (!resources.empty()) {
    resource_rva = next_rva;
    // Stays 0 without compressor_sections, in which case ResourceSection points the entries at its
    // own data.
    const std::uint32_t data_rva = options.data_in_compressed_space ? compressed_space : 0;
    resource_bytes = ResourceSection(resources, resource_rva, data_rva, layout);
    resource_size = static_cast<std::uint32_t>(resource_bytes.size());
    sections.push_back({".rsrc", resource_rva, resource_size, resource_bytes, 0x40000040});
    next_rva += static_cast<std::uint32_t>(AlignUp(resource_size, kSectionAlignment));
  }

  const std::size_t optional_size = pe64 ? 240 : 224;
  const std::size_t pe = 0x40;
  const std::size_t optional = pe + 24;
  const std::size_t table = optional + optional_size;
  // One alignment unit holds all headers. In the larger 64-bit case the section table starts at
  // 328, and three headers of 40 bytes end at 448, below 512; more sections could require a larger
  // block.
  std::string s(kFileAlignment, '\0');
  s[0] = 'M';
  s[1] = 'Z';
  Put32(s, 0x3C, static_cast<std::uint32_t>(pe));
  // The explicit length keeps the two zero bytes, at which a plain literal would end.
  s.replace(pe, 4, std::string("PE\0\0", 4));
  Put16(s, pe + 4, pe64 ? 0x8664 : 0x14C);
  Put16(s, pe + 6, static_cast<std::uint16_t>(sections.size()));
  Put16(s, pe + 20, static_cast<std::uint16_t>(optional_size));
  std::uint16_t characteristics = pe64 ? 0x0022 : 0x0102;
  if (options.dll) characteristics |= 0x2000;
  Put16(s, pe + 22, characteristics);
  Put16(s, optional, pe64 ? 0x20B : 0x10B);
  Put32(s, optional + 16, entry_point);
  Put32(s, optional + 20, entry_point);
  if (pe64) {
    Put32(s, optional + 24, 0x40000000);
    Put32(s, optional + 28, 0x1);  // image base 0x140000000
  } else {
    Put32(s, optional + 28, 0x400000);
  }
  Put32(s, optional + 32, kSectionAlignment);
  Put32(s, optional + 36, kFileAlignment);
  Put16(s, optional + 40, 4);  // system version 4.0
  Put16(s, optional + 48, 4);  // subsystem version 4.0
  // Image size: next_rva has advanced in multiples of the section alignment, so it is already
  // rounded as the loader expects.
  Put32(s, optional + 56, next_rva);
  Put32(s, optional + 60, kFileAlignment);
  Put16(s, optional + 68, 3);  // console
  const std::size_t count_at = optional + (pe64 ? 108 : 92);
  Put32(s, count_at, 16);
  // Skips the 4-byte count and two 8-byte directories, export and import, to reach the resource
  // one. This gives offset 200 for 32 bit and 216 for 64 bit.
  layout.resource_data_directory = count_at + 4 + 16;
  Put32(s, layout.resource_data_directory, resource_rva);
  Put32(s, layout.resource_data_directory + 4, resource_size);

  layout.section_table = table;
  layout.section_count = sections.size();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionSpec& section = sections[i];
    const std::size_t at = table + 40 * i;
    s.replace(at, std::string_view(section.name).size(), section.name);
    Put32(s, at + 8, section.virtual_size);
    Put32(s, at + 12, section.rva);
    // A section without bytes keeps raw size and file offset zero, and so takes up address space
    // only.
    if (!section.bytes.empty()) {
      const std::size_t raw = AlignUp(section.bytes.size(), kFileAlignment);
      // Already a multiple of the file alignment, since the headers fill one unit and each section
      // is padded below.
      const std::size_t offset = s.size();
      Put32(s, at + 16, static_cast<std::uint32_t>(raw));
      Put32(s, at + 20, static_cast<std::uint32_t>(offset));
      s += section.bytes;
      s.resize(offset + raw, '\0');
      // With no resources resource_rva is 0, which matches no section as they start at 0x1000.
      // Otherwise this turns ResourceSection's offsets into file offsets, and must happen just
      // once.
      if (section.rva == resource_rva) {
        layout.root_directory = offset;
        layout.rcdata_directory += offset;
        for (std::size_t& entry : layout.data_entries) entry += offset;
        for (std::size_t& data : layout.data) data += offset;
        layout.resource_section_end = offset + raw;
      }
    }
    Put32(s, at + 36, section.characteristics);
  }
  if (layout_out != nullptr) *layout_out = layout;
  return s;
}

std::string BuildResourceFile(const std::vector<TestResource>& resources, ProgramLayout* layout) {
  // The empty entry: data size 0, header size 32, then type and name both given as number 0.
  std::string s("\0\0\0\0\x20\0\0\0\xFF\xFF\0\0\xFF\xFF\0\0", 16);
  s.resize(32, '\0');
  std::vector<std::size_t> data_at;
  for (const TestResource& r : resources) {
    std::string header(8, '\0');
    header += std::string("\xFF\xFF", 2);
    header.resize(header.size() + 2);
    Put16(header, 10, r.type);
    if (Numbered(r.name)) {
      header += std::string("\xFF\xFF\0\0", 4);
      Put16(header, header.size() - 2, NumberOf(r.name));
    } else {
      for (char16_t unit : Utf16(r.name)) {
        header.resize(header.size() + 2);
        Put16(header, header.size() - 2, unit);
      }
      header.append(2, '\0');
    }
    // Fixed fields start on a 4-byte boundary. For TFORM1 the name ends at 26, the fields begin at
    // 28 and the header is 44 bytes; for #7 it is 32.
    header.resize(AlignUp(header.size(), 4), '\0');
    const std::size_t fields = header.size();
    header.resize(fields + 16, '\0');
    Put16(header, fields + 4, 0x1030);  // memory flags
    Put16(header, fields + 6, r.language);
    // The sizes come last because the header's length depends on the name. The data size excludes
    // the padding added after the data.
    Put32(header, 0, static_cast<std::uint32_t>(r.data.size()));
    Put32(header, 4, static_cast<std::uint32_t>(header.size()));
    s += header;
    data_at.push_back(s.size());
    s += r.data;
    // Padding the data keeps the next header aligned, which the alignment within each header
    // relies on.
    s.resize(AlignUp(s.size(), 4), '\0');
  }
  if (layout != nullptr) {
    *layout = ProgramLayout{};
    layout->data = data_at;
  }
  return s;
}

}  // namespace quillgate::testing
