// quillgate-cli extract: the forms of compiled programs and resource files
// written as text form files, or listed with --list.
#include <algorithm>
#include <atomic>
#include <exception>
#include <cstdint>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "cli/commands.h"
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
  ProgramForms forms;
};

OpenedProgram OpenProgram(const std::string& path) {
  PathAttributes attributes;
  FileStream file = FileStream::OpenForReading(path, FileLock::kNone, &attributes);
  if (!attributes.is_regular_file) throw EFOpenError::ForPath(path, std::string(kNotARegularFile));
  ProgramForms forms = ReadProgramForms(file, static_cast<std::uint64_t>(attributes.size));
  return {std::move(file), std::move(forms)};
}

// The folder that takes the forms, made when the first form is written:
// a program that gives none leaves nothing behind.
class OutputFolder {
 public:
  explicit OutputFolder(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  // Empty when the folder is there, else why not.
  std::string Make() {
    if (made_) return "";
    const std::optional<PathAttributes> attributes = ReadPathAttributes(path_);
    if (attributes && !attributes->is_folder) return path_ + " is there and is not a folder";
    if (!attributes && !CreateFolderChain(path_)) {
      return "cannot create the folder " + path_ + ": " + LastErrorText();
    }
    made_ = true;
    return "";
  }

 private:
  std::string path_;
  bool made_ = false;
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

// A form on its way to its file: its bytes, then its text or why it has
// none.
struct Conversion {
  std::size_t form = 0;
  std::string target;
  std::string data;
  MemoryStream text;
  ConversionStats stats;
  std::string failure;
};

// Forms are converted side by side, a batch at a time, so that the text of
// many small forms costs the time of the slowest core's share, and the
// memory of a batch stays bounded whatever the program holds.
constexpr std::size_t kBatchBytes = 32 << 20;

void Convert(std::vector<Conversion>& batch, const ProgramForms& program, TextEncoding encoding) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < batch.size();) {
      Conversion& c = batch[i];
      if (!c.failure.empty()) continue;
      // A text is about twice its form: one allocation rather than a
      // string grown again and again.
      c.text.Bytes().reserve(c.data.size() * 5 / 2 + 4096);
      try {
        ConvertProgramForm(program.forms[c.form], c.data, c.text, encoding, &c.stats);
      } catch (const EStreamError& error) {
        c.failure = error.MessageWithPlace();
      } catch (const EInvalidOp& error) {
        c.failure = error.what();
      } catch (const std::exception& error) {
        // Out of memory, say: the form fails, with its line, on this thread.
        c.failure = error.what();
      }
      c.data = std::string();
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(batch.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

void ExtractForms(const std::string& path, OpenedProgram& opened, OutputFolder& folder,
                  TextEncoding encoding, Counts& counts) {
  const ProgramForms& program = opened.forms;
  const std::vector<FormFileName> names = FormFileNames(program);
  auto label = [&](std::size_t form) { return path + ":" + FormResourceName(program, program.forms[form]); };
  auto fail = [&](std::size_t form, const std::string& why) {
    WriteMessage(label(form) + ": not extracted: " + why);
    ++counts.failed;
  };
  std::vector<Conversion> batch;
  std::size_t batch_bytes = 0;
  auto finish_batch = [&] {
    Convert(batch, program, encoding);
    for (Conversion& c : batch) {
      if (!c.failure.empty()) {
        fail(c.form, c.failure);
        continue;
      }
      if (const std::string why = folder.Make(); !why.empty()) {
        fail(c.form, why);
        continue;
      }
      try {
        WriteNewFile(c.target, c.text.Bytes());
      } catch (const EStreamError& error) {
        // Taken since it was looked at, or the disk refused the bytes.
        fail(c.form, NameInUse(c.target) ? c.target + " is already there" : error.MessageWithReason());
        continue;
      }
      ++counts.written;
      WriteLine(stdout, "extracted " + label(c.form) + " to " + c.target);
      if (c.stats.lost_characters > 0) {
        ++counts.lost;
        WriteMessage(label(c.form) + ": extracted to " + c.target + ", but " +
                     LostCharactersText(c.stats.lost_characters, AnsiCodePage()) +
                     "; extract it again with --to utf8, or with --codepage N");
      }
    }
    batch.clear();
    batch_bytes = 0;
  };
  // Each form in its turn, so that the lines come in the program's order.
  for (std::size_t i = 0; i < program.forms.size(); ++i) {
    Conversion& c = batch.emplace_back();
    c.form = i;
    if (names[i].name.empty()) {
      c.failure = Unnamed(path, program, names[i]);
      continue;
    }
    c.target = JoinPath(folder.Path(), names[i].name);
    if (NameInUse(c.target)) {
      c.failure = c.target + " is already there";
      continue;
    }
    try {
      c.data = ReadFormData(opened.file, program.forms[i]);
    } catch (const EStreamError& error) {
      c.failure = error.MessageWithReason();
    }
    batch_bytes += c.data.size();
    if (batch_bytes >= kBatchBytes) finish_batch();
  }
  finish_batch();
}

}  // namespace

int RunExtract(const Options& options) {
  const TextEncoding encoding = EncodingOf(options.target.value_or(FormTarget::kAnsi));
  Counts counts;
  for (const std::string& path : options.paths) {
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
  const bool clean = counts.failed == 0 && counts.lost == 0 && counts.programs_failed == 0;
  return clean ? kExitOk : kExitFailed;
}

}  // namespace quillgate::cli
