// Windows programs and resource files made byte by byte, for the tests, the
// fuzz seeds and the benchmark of extraction: a PE file (32 or 64 bit) with
// a resource section laid out as linkers lay it out, or a 32-bit resource
// file, holding the resources given. The layout reports where each record
// went, so that a test can damage exactly one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillgate::testing {

struct TestResource {
  std::string name;  // "TFORM1" (UTF-8), or "#7" for a numbered one
  std::string data;
  std::uint16_t language = 1033;
  std::uint16_t type = 10;  // RCDATA
};

enum class Bitness { k32, k64 };

struct ProgramOptions {
  Bitness bitness = Bitness::k32;
  bool dll = false;
  // Sections named as an executable compressor names them (UPX0, UPX1),
  // the first of them space without bytes in the file.
  bool compressor_sections = false;
  // The resources' data in that space rather than in the resource section,
  // as compressors leave them (only with compressor_sections).
  bool data_in_compressed_space = false;
};

// Where the records of a built file lie, as offsets in it.
struct ProgramLayout {
  std::size_t section_table = 0;         // the first section header
  std::size_t section_count = 0;
  std::size_t resource_data_directory = 0;  // the RVA and size of the resource directory
  std::size_t root_directory = 0;        // the resource directory's root
  std::size_t rcdata_directory = 0;      // the names of the first type (RCDATA first)
  std::vector<std::size_t> data_entries;  // each resource's data entry, in the order given
  std::vector<std::size_t> data;          // each resource's data
  std::size_t resource_section_end = 0;
};

// A program or library holding `resources` in its resource section; with
// none, a program without a resource section.
std::string BuildProgram(const std::vector<TestResource>& resources, const ProgramOptions& options = {},
                         ProgramLayout* layout = nullptr);

// A 32-bit resource file holding `resources`, after the empty entry that
// begins every such file. layout->data gets each resource's data offset.
std::string BuildResourceFile(const std::vector<TestResource>& resources,
                              ProgramLayout* layout = nullptr);

// Writes `value` into `bytes` at `offset`, least significant byte first.
void Put16(std::string& bytes, std::size_t offset, std::uint16_t value);
void Put32(std::string& bytes, std::size_t offset, std::uint32_t value);

}  // namespace quillgate::testing
