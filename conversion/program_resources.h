// The forms that a compiled program carries: the RCDATA resources of a
// Windows program or library (PE, 32 and 64 bit: .exe, .dll, .bpl, .ocx) or
// of a 32-bit resource file (.res) whose data begins with "TPF0". Read from
// the bytes alone, with no system call, so that both builds find the same.
//
// Every file is taken as hostile: each offset and size is checked against
// the file before it is followed, a directory reached twice ends the
// reading, and the work done is bounded by the size of the file. Damage
// raises EReadError with a message that says what is wrong; the file is
// only ever read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/text_form_writer.h"
#include "platform/byte_stream.h"

namespace quillgate {

// What a program without forms to read is, as its line says it.
inline constexpr const char kNoResources[] = "no resources";
inline constexpr const char kCompressedProgram[] = "compressed: its resources cannot be read";
inline constexpr const char kNoForms[] = "no forms";
inline constexpr const char kNotAProgram[] = "not a Windows program or resource file";

enum class ResourceContainer {
  kPe32,          // a 32-bit program or library
  kPe64,          // a 64-bit one
  kResourceFile,  // a 32-bit resource file
};

// One form: an RCDATA resource whose data begins with "TPF0".
struct ProgramForm {
  // The resource's name as its directory holds it, in UTF-8 ("TFORM1"), or
  // "#" and its number when it has a number instead ("#7").
  std::string name;
  std::uint16_t language = 0;
  std::uint64_t offset = 0;  // of its data in the file
  std::uint32_t size = 0;
  // The root object's name and class, as the stream's bytes hold them
  // (empty when its header cannot be read: the conversion will say why).
  std::string object_name;
  std::string class_name;
};

struct ProgramForms {
  ResourceContainer container = ResourceContainer::kPe32;
  std::vector<ProgramForm> forms;  // in the order of the resource directory
};

// Reads the resource directory of the program or resource file `file`,
// which holds `size` bytes, and the head of each RCDATA resource. Raises
// EReadError with kNoResources, kCompressedProgram (a program packed by an
// executable compressor: its resources are not in the file as they are),
// kNotAProgram or a message that names the damage, such as
//   "truncated: its sections end at byte 81920, past its end at byte 40000"
//   "its resource directory loops: the directory at byte 2072 is reached twice"
// A program whose resources hold no form gives an empty list.
ProgramForms ReadProgramForms(ByteStream& file, std::uint64_t size);

// The name of a form's resource with its language when another resource of
// the program has the same name: "TFORM1", or "TFORM1:1049" beside another
// TFORM1. This is what FindProgramForm finds.
std::string FormResourceName(const ProgramForms& program, const ProgramForm& form);

// The form that `resource` names ("TFORM1", any letter case; "#7"; with a
// language after a colon, "TFORM1:1049"), or nullptr when there is none.
// Raises EReadError "RESOURCE is there in several languages (1033, 1049):
// name one as RESOURCE:LANGUAGE" when the name alone is not enough.
const ProgramForm* FindProgramForm(const ProgramForms& program, std::string_view resource);

// The data of `form`, read from `file`; the second form reads it into
// `data`, whose memory it keeps for the next form.
std::string ReadFormData(ByteStream& file, const ProgramForm& form);
void ReadFormData(ByteStream& file, const ProgramForm& form, std::string& data);

// Writes the text form of the form whose bytes are `data` (from "TPF0" on)
// to `output` in `encoding`, as ConvertFormStream does. The place of damage
// counts bytes from the start of the program file, where the form lies at
// `form.offset`:
//   "Stream read error (at byte 70412, in Form2.Panel1, property Caption)"
void ConvertProgramForm(const ProgramForm& form, std::string_view data, ByteStream& output,
                        TextEncoding encoding, ConversionStats* stats = nullptr);

// The same, reading the form from the program file `program` in blocks as
// the conversion goes: a form of any size costs no more memory than a
// small one.
void ConvertProgramForm(const ProgramForm& form, ByteStream& program, ByteStream& output,
                        TextEncoding encoding, ConversionStats* stats = nullptr);

}  // namespace quillgate
