// quillgate-cli extract: the forms of compiled programs and resource files
// written as text form files, or listed with --list.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
#include "platform/escaped_name.h"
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
    // Each field escaped on its own: the tabs between them stay tabs.
    WriteLine(stdout, EscapedName(path + ":" + FormResourceName(program, form)) + "\t" +
                          std::to_string(form.language) + "\t" + std::to_string(form.size) + "\t" +
                          EscapedName(form.object_name) + ": " + EscapedName(form.class_name) + "\t" +
                          (names[i].name.empty() ? "-" : EscapedName(names[i].name)));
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

// One PROGRAM of the run: what its directory holds and what became of
// each of its forms.
struct ProgramRun {
  explicit ProgramRun(const std::string& program, const std::optional<std::string>& output)
      : path(program), folder(output.value_or(DefaultExtractionFolder(program))) {}

  std::string path;
  bool reached = false;
  std::string failure;  // why none of its forms is read
  PathAttributes attributes;
  ProgramForms program;
  OutputFolder folder;
  std::vector<Outcome> outcomes;
  std::atomic<std::size_t> remaining{0};  // forms whose outcome is still to come
  bool any_written = false;
};

// The files that the forms of the run's programs are to be written to, in
// any letter case as Windows compares names, each with the form that takes
// it: the first of the command line, so that programs that share a folder
// give the same files in every run, however the cores take their forms.
using ClaimedFiles = std::map<std::string, std::string>;

std::string ClaimKey(const std::string& target) {
  std::string key = target;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// Reads the directory of `run`'s program and looks at each form's name;
// the program is closed again, each core opening it for itself.
void Prepare(ProgramRun& run, ClaimedFiles& claimed) {
  run.reached = true;
  try {
    OpenedProgram opened = OpenProgram(run.path);
    run.attributes = opened.attributes;
    run.program = std::move(opened.forms);
  } catch (const EStreamError& error) {
    run.failure = error.MessageWithReason();
    return;
  }
  if (run.program.forms.empty()) {
    run.failure = kNoForms;
    return;
  }
  const std::vector<FormFileName> names = FormFileNames(run.program);
  run.outcomes.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    Outcome& o = run.outcomes[i];
    if (names[i].name.empty()) {
      o.failure = Unnamed(run.path, run.program, names[i]);
      continue;
    }
    o.target = JoinPath(run.folder.Path(), names[i].name);
    if (NameInUse(o.target)) {
      o.failure = o.target + " is already there";
      continue;
    }
    const std::string label = run.path + ":" + FormResourceName(run.program, run.program.forms[i]);
    const auto [first, inserted] = claimed.emplace(ClaimKey(o.target), label);
    if (!inserted) o.failure = o.target + " is written for " + first->second;
  }
}

// The lines of a program whose forms are all done, or that an interrupt
// came in the middle of, and its counts.
void Report(ProgramRun& run, Counts& counts) {
  if (!run.reached) return;
  ++counts.programs;
  if (!run.failure.empty()) {
    WriteMessage(run.path + ": " + run.failure);
    ++counts.programs_failed;
    return;
  }
  for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
    const Outcome& o = run.outcomes[i];
    if (!o.reached) {
      ++counts.not_reached;
      continue;
    }
    const std::string label = run.path + ":" + FormResourceName(run.program, run.program.forms[i]);
    if (!o.failure.empty()) {
      WriteMessage(label + ": not extracted: " + o.failure);
      ++counts.failed;
      continue;
    }
    run.any_written = true;
    ++counts.written;
    WriteShownLine("extracted " + label + " to " + o.target);
    if (o.lost_characters > 0) {
      ++counts.lost;
      WriteMessage(label + ": extracted to " + o.target + ", but " +
                   LostCharactersText(o.lost_characters, AnsiCodePage()) +
                   "; extract it again with --to utf8, or with --codepage N");
    }
  }
}

// The forms of every program are read, converted and written side by side,
// one at a time per core, so that many forms take the time of each core's
// share; each core reads a program through a handle of its own, in blocks,
// and writes each text through a buffer, so that a form of any size costs
// no more memory than a small one. A program's lines come once all its
// forms are done and the programs before it have had theirs, so that they
// keep the order of the command line.
void ExtractAll(std::vector<std::unique_ptr<ProgramRun>>& runs, TextEncoding encoding, Counts& counts) {
  struct Item {
    ProgramRun* run;
    std::size_t form;
  };
  std::vector<Item> items;
  for (const auto& run : runs) {
    for (std::size_t i = 0; i < run->outcomes.size(); ++i) {
      if (run->outcomes[i].failure.empty()) {
        items.push_back({run.get(), i});
        ++run->remaining;
      } else {
        run->outcomes[i].reached = true;
      }
    }
  }
  std::mutex report_mutex;  // the lines, and the next program to have them
  std::size_t next_report = 0;
  auto report_done = [&](bool all) {
    const std::lock_guard<std::mutex> lock(report_mutex);
    while (next_report < runs.size() && (all || runs[next_report]->remaining == 0)) {
      Report(*runs[next_report++], counts);
    }
  };
  report_done(false);
  std::mutex folder_mutex;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    const ProgramRun* open_run = nullptr;
    std::optional<FileStream> file;
    // Ctrl-C and its kin are heard between two forms: no file is left cut.
    for (std::size_t k; !InterruptNoted() && (k = next++) < items.size();) {
      ProgramRun& run = *items[k].run;
      Outcome& o = run.outcomes[items[k].form];
      o.reached = true;
      if (open_run != &run) {
        file = OpenAgain(run.path, run.attributes);
        open_run = &run;
      }
      if (!file) {
        o.failure = "it is no longer the program that was read";
      } else {
        {
          const std::lock_guard<std::mutex> lock(folder_mutex);
          o.failure = run.folder.Make();
        }
        if (o.failure.empty()) {
          ConversionStats stats;
          try {
            WriteNewFile(o.target, [&](ByteStream& text) {
              ConvertProgramForm(run.program.forms[items[k].form], *file, text, encoding, &stats);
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
      }
      if (--run.remaining == 0) report_done(false);
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < std::min(cores, items.size()); ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  report_done(true);
  // Only now, when nothing is written any more: programs may share a
  // folder, and one's failure must not take it from under another.
  for (const auto& run : runs) {
    if (run->reached && !run->any_written) run->folder.RemoveIfUnused();
  }
}

}  // namespace

int RunExtract(const Options& options) {
  const TextEncoding encoding = EncodingOf(options.target.value_or(FormTarget::kAnsi));
  Counts counts;
  if (options.list) {
    for (const std::string& path : options.paths) {
      ++counts.programs;
      try {
        const OpenedProgram opened = OpenProgram(path);
        if (opened.forms.forms.empty()) throw EReadError(kNoForms);
        ListForms(path, opened.forms);
      } catch (const EStreamError& error) {
        WriteMessage(path + ": " + error.MessageWithReason());
        ++counts.programs_failed;
      }
    }
    return counts.programs_failed == 0 ? kExitOk : kExitFailed;
  }

  DeferInterrupts();
  std::vector<std::unique_ptr<ProgramRun>> runs;
  ClaimedFiles claimed;
  std::size_t programs_not_reached = 0;
  for (const std::string& path : options.paths) {
    runs.push_back(std::make_unique<ProgramRun>(path, options.output_folder));
    if (InterruptNoted()) {
      ++programs_not_reached;
      continue;
    }
    Prepare(*runs.back(), claimed);
  }
  ExtractAll(runs, encoding, counts);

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
  std::string summary = Plural(counts.programs, "program", "programs") + ", " +
                        Plural(counts.written, "form written", "forms written") + ", " +
                        Plural(counts.failed, "form failed", "forms failed");
  if (counts.lost > 0) summary += ", " + Plural(counts.lost, "form", "forms") + " with lost characters";
  if (counts.programs_failed > 0) {
    summary += ", " + Plural(counts.programs_failed, "program", "programs") + " gave no form";
  }
  WriteLine(stdout, summary);
  if (interrupted) DieOfInterrupt();
  const bool clean = counts.failed == 0 && counts.lost == 0 && counts.programs_failed == 0;
  return clean ? kExitOk : kExitFailed;
}

}  // namespace quillgate::cli
