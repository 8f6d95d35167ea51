// quillgate-cli extract: the forms of compiled programs and resource files
// written as text form files, or listed with --list.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <cstdint>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "cli/output.h"
#include "conversion/lost_characters.h"
#include "conversion/program_resources.h"
#include "files/form_extraction.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate::cli {
namespace {

struct Counts {
  std::size_t programs = 0;
  std::size_t programs_failed = 0;  // not read, or holding no form
  std::size_t written = 0;
  std::size_t failed = 0;
  std::size_t lost = 0;  // written, with characters lost to the code page
  std::size_t not_reached = 0;  // forms an interrupt came before
};

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A name or class from a form's bytes, on one line whatever it holds.
std::string OnOneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// The program at `path`, open for reading, and its forms. Raises what
// opening and reading raise.
struct OpenedProgram {
  FileStream file;
  PathAttributes attributes;
  ProgramForms forms;
};

OpenedProgram OpenProgram(const std::string& path) {
  PathAttributes attributes;
  FileStream file = FileStream::OpenForReading(path, FileLock::kNone, &attributes);
  if (!attributes.is_regular_file) throw EFOpenError::ForPath(path, std::string(kNotARegularFile));
  ProgramForms forms = ReadProgramForms(file, static_cast<std::uint64_t>(attributes.size));
  return {std::move(file), attributes, std::move(forms)};
}

// The program opened again for another core, which reads it at its own
// place; none when it is no longer the file that was read.
std::optional<FileStream> OpenAgain(const std::string& path, const PathAttributes& first) {
  try {
    PathAttributes attributes;
    FileStream file = FileStream::OpenForReading(path, FileLock::kNone, &attributes);
    if (attributes.SameContents(first)) return file;
  } catch (const EStreamError&) {
  }
  return std::nullopt;
}

// The folder that takes the forms, made when the first form is written:
// a program that gives none leaves nothing behind.
class OutputFolder {
 public:
  explicit OutputFolder(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  // Empty when the folder is there, else why not.
  std::string Make() {
    if (ready_) return "";
    const std::optional<PathAttributes> attributes = ReadPathAttributes(path_);
    if (attributes && !attributes->is_folder) return path_ + " is there and is not a folder";
    if (!attributes) {
      if (!CreateFolderChain(path_)) return "cannot create the folder " + path_ + ": " + LastErrorText();
      created_ = true;
    }
    ready_ = true;
    return "";
  }
  // Removes the folder again when it was made for forms that all failed.
  void RemoveIfUnused() {
    if (created_) RemoveEmptyFolder(path_);
    created_ = false;
    ready_ = false;
  }

 private:
  std::string path_;
  bool ready_ = false;
  bool created_ = false;
};

void ListForms(const std::string& path, const ProgramForms& program) {
  const std::vector<FormFileName> names = FormFileNames(program);
  for (std::size_t i = 0; i < program.forms.size(); ++i) {
    const ProgramForm& form = program.forms[i];
    WriteLine(stdout, path + ":" + FormResourceName(program, form) + "\t" +
                          std::to_string(form.language) + "\t" + std::to_string(form.size) + "\t" +
                          OnOneLine(form.object_name) + ": " + OnOneLine(form.class_name) + "\t" +
                          (names[i].name.empty() ? "-" : names[i].name));
  }
}

// Why a form gets no file name of its own.
std::string Unnamed(const std::string& path, const ProgramForms& program, const FormFileName& name) {
  if (name.shares_with.empty()) {
    return "neither its object's name nor its resource's name can be a file name";
  }
  std::string others;
  for (std::size_t other : name.shares_with) {
    others += (others.empty() ? "" : ", ") + path + ":" +
              FormResourceName(program, program.forms[other]);
  }
  return "its file name would also be that of " + others +
         "; print each with quillgate-cli print PROGRAM:RESOURCE";
}

// What became of a form: its file, or why it has none.
struct Outcome {
  std::string target;
  std::string failure;
  std::size_t lost_characters = 0;
  bool reached = false;  // false: an interrupt came before it
};

// Forms are read, converted and written side by side, one at a time per
// core, so that a program's many forms take the time of each core's share;
// each core reads the program through a handle of its own, in blocks, and
// writes each text through a buffer, so that a form of any size costs no
// more memory than a small one. The lines come afterwards, in the
// program's order.
void ExtractForms(const std::string& path, OpenedProgram& opened, OutputFolder& folder,
                  TextEncoding encoding, Counts& counts) {
  const ProgramForms& program = opened.forms;
  const std::vector<FormFileName> names = FormFileNames(program);
  std::vector<Outcome> outcomes(program.forms.size());
  for (std::size_t i = 0; i < program.forms.size(); ++i) {
    Outcome& o = outcomes[i];
    if (names[i].name.empty()) {
      o.failure = Unnamed(path, program, names[i]);
      continue;
    }
    o.target = JoinPath(folder.Path(), names[i].name);
    if (NameInUse(o.target)) o.failure = o.target + " is already there";
  }
  std::mutex folder_mutex;
  std::atomic<std::size_t> next{0};
  auto work = [&](FileStream& file) {
    // Ctrl-C and its kin are heard between two forms: no file is left cut.
    for (std::size_t i; !InterruptNoted() && (i = next++) < outcomes.size();) {
      Outcome& o = outcomes[i];
      o.reached = true;
      if (!o.failure.empty()) continue;
      {
        const std::lock_guard<std::mutex> lock(folder_mutex);
        o.failure = folder.Make();
      }
      if (!o.failure.empty()) continue;
      ConversionStats stats;
      try {
        WriteNewFile(o.target, [&](ByteStream& text) {
          ConvertProgramForm(program.forms[i], file, text, encoding, &stats);
        });
        o.lost_characters = stats.lost_characters;
      } catch (const EFCreateError& error) {
        // Taken since it was looked at, or the folder takes no file.
        o.failure = NameInUse(o.target) ? o.target + " is already there" : error.MessageWithReason();
      } catch (const EStreamError& error) {
        o.failure = error.MessageWithPlace();
      } catch (const EInvalidOp& error) {
        o.failure = error.what();
      } catch (const std::exception& error) {
        // Out of memory, say: the form fails, with its line, on this thread.
        o.failure = error.what();
      }
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<FileStream> more_files;
  for (std::size_t t = 1; t < std::min(cores, outcomes.size()); ++t) {
    std::optional<FileStream> again = OpenAgain(path, opened.attributes);
    if (!again) break;
    more_files.push_back(std::move(*again));
  }
  std::vector<std::thread> helpers;
  for (FileStream& file : more_files) helpers.emplace_back(work, std::ref(file));
  work(opened.file);
  for (std::thread& helper : helpers) helper.join();
  if (std::none_of(outcomes.begin(), outcomes.end(),
                   [](const Outcome& o) { return o.reached && o.failure.empty(); })) {
    folder.RemoveIfUnused();
  }

  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome& o = outcomes[i];
    if (!o.reached) {
      ++counts.not_reached;
      continue;
    }
    const std::string label = path + ":" + FormResourceName(program, program.forms[i]);
    if (!o.failure.empty()) {
      WriteMessage(label + ": not extracted: " + o.failure);
      ++counts.failed;
      continue;
    }
    ++counts.written;
    WriteLine(stdout, "extracted " + label + " to " + o.target);
    if (o.lost_characters > 0) {
      ++counts.lost;
      WriteMessage(label + ": extracted to " + o.target + ", but " +
                   LostCharactersText(o.lost_characters, AnsiCodePage()) +
                   "; extract it again with --to utf8, or with --codepage N");
    }
  }
}

}  // namespace

int RunExtract(const Options& options) {
  const TextEncoding encoding = EncodingOf(options.target.value_or(FormTarget::kAnsi));
  Counts counts;
  if (!options.list) DeferInterrupts();
  std::size_t programs_not_reached = 0;
  for (const std::string& path : options.paths) {
    if (InterruptNoted()) {
      ++programs_not_reached;
      continue;
    }
    ++counts.programs;
    std::optional<OpenedProgram> opened;
    try {
      opened.emplace(OpenProgram(path));
    } catch (const EStreamError& error) {
      WriteMessage(path + ": " + error.MessageWithReason());
      ++counts.programs_failed;
      continue;
    }
    if (opened->forms.forms.empty()) {
      WriteMessage(path + ": " + kNoForms);
      ++counts.programs_failed;
      continue;
    }
    if (options.list) {
      ListForms(path, opened->forms);
      continue;
    }
    OutputFolder folder(options.output_folder.value_or(DefaultExtractionFolder(path)));
    ExtractForms(path, *opened, folder, encoding, counts);
  }
  const bool interrupted = InterruptNoted();
  if (interrupted) {
    std::string missed;
    if (counts.not_reached > 0) missed = Plural(counts.not_reached, "form", "forms");
    if (programs_not_reached > 0) {
      missed += (missed.empty() ? "" : " and ") + Plural(programs_not_reached, "program", "programs");
    }
    WriteMessage("interrupted; " + (missed.empty() ? std::string("nothing was left")
                                                   : "the " + missed + " not yet reached are not written"));
  }
  if (!options.list) {
    std::string summary = Plural(counts.programs, "program", "programs") + ", " +
                          Plural(counts.written, "form written", "forms written") + ", " +
                          Plural(counts.failed, "form failed", "forms failed");
    if (counts.lost > 0) summary += ", " + Plural(counts.lost, "form", "forms") + " with lost characters";
    if (counts.programs_failed > 0) {
      summary += ", " + Plural(counts.programs_failed, "program", "programs") + " gave no form";
    }
    WriteLine(stdout, summary);
  }
  if (interrupted) DieOfInterrupt();
  const bool clean = counts.failed == 0 && counts.lost == 0 && counts.programs_failed == 0;
  return clean ? kExitOk : kExitFailed;
}

}  // namespace quillgate::cli
