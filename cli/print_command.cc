// quillgate-cli print: the text form of one file on standard output, for
// reading and for git's textconv diff driver.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "conversion/form_conversion.h"
#include "conversion/lost_characters.h"
#include "conversion/program_resources.h"
#include "conversion/text_form_writer.h"
#include "files/form_file_io.h"
#include "files/uEncConv.h"
#include "platform/ansi_to_utf8.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_stream.h"
#include "platform/file_services.h"
#include "platform/process.h"

namespace quillgate::cli {
namespace {

// Standard output, remembering whether a line is open, so that a note
// after a broken-off text starts on a line of its own. With `lf_only`, each
// CR LF goes out as LF: git's diff marks a CR at a line's end in every
// added line, and a terminal needs none.
class StandardOutput : public ByteStream {
 public:
  explicit StandardOutput(bool lf_only)
      : file_(FileStream::Borrow(kStandardOutput)), lf_only_(lf_only) {}
#ifdef _WIN32
  ~StandardOutput() override {
    if (console_ && !pending_.empty()) WriteOutput(stdout, pending_);
  }

  // A console shows characters, not bytes: the text goes to it through its
  // wide-character output, decoded from the code page (or UTF-8, `utf8`)
  // it is written in. A file or a pipe still gets the bytes as they are.
  void ShowOnConsole(bool utf8) {
    console_ = IsTerminal(kStandardOutput);
    if (console_ && !utf8) decoder_ = std::make_unique<AnsiToUtf8>();
  }
#endif

  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (count == 0) return 0;
    const char* bytes = static_cast<const char*>(buffer);
#ifdef _WIN32
    if (console_) return WriteToConsole(bytes, count);
#endif
    if (!lf_only_) {
      std::size_t written = file_.Write(buffer, count);
      if (written > 0) line_open_ = bytes[written - 1] != '\n';
      return written;
    }
    // A CR at the end of one write waits to see whether LF follows.
    std::string out;
    out.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (cr_pending_ && bytes[i] != '\n') out += '\r';
      cr_pending_ = bytes[i] == '\r';
      if (!cr_pending_) out += bytes[i];
    }
    if (file_.Write(out.data(), out.size()) != out.size()) return 0;
    line_open_ = cr_pending_ || (!out.empty() && out.back() != '\n');
    return count;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    return file_.Seek(offset, origin);
  }

  void WriteAll(std::string_view bytes) {
    if (Write(bytes.data(), bytes.size()) != bytes.size()) throw EWriteError(kStreamWriteError);
  }
  // Lets a CR that ended the text out.
  void Finish() {
    if (!cr_pending_) return;
    cr_pending_ = false;
    if (file_.Write("\r", 1) != 1) throw EWriteError(kStreamWriteError);
  }
  bool LineOpen() const { return line_open_; }

 private:
#ifdef _WIN32
  // The length of the start of `utf8` that ends between two characters.
  static std::size_t WholeUtf8(std::string_view utf8) {
    std::size_t start = utf8.size();
    for (int back = 0; start > 0 && back < 4; ++back) {
      const unsigned char c = static_cast<unsigned char>(utf8[start - 1]);
      if ((c & 0xC0) != 0x80) {
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return utf8.size() - (start - 1) >= length ? utf8.size() : start - 1;
      }
      --start;
    }
    return utf8.size();
  }

  std::size_t WriteToConsole(const char* bytes, std::size_t count) {
    if (count == 0) return 0;
    pending_.append(bytes, count);
    const std::size_t whole = decoder_ ? decoder_->WholeCharacters(pending_) : WholeUtf8(pending_);
    std::string text;
    if (decoder_) {
      decoder_->Append(std::string_view(pending_).substr(0, whole), text);
    } else {
      text = pending_.substr(0, whole);
    }
    pending_.erase(0, whole);
    if (!WriteOutput(stdout, text)) throw EWriteError(kStreamWriteError, LastErrorText());
    line_open_ = bytes[count - 1] != '\n';
    return count;
  }

  bool console_ = false;
  std::unique_ptr<AnsiToUtf8> decoder_;
  std::string pending_;  // the start of a character cut by the end of a write
#endif
  FileStream file_;
  bool lf_only_;
  bool cr_pending_ = false;
  bool line_open_ = false;
};

// Whether the locale's character set is UTF-8 ("ja_JP.UTF-8", "C.utf8"):
// the first of LC_ALL, LC_CTYPE and LANG that is set decides, as it decides
// the code page.
bool LocaleIsUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string_view name(value);
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    std::string charset(name.substr(dot + 1, name.find('@', dot) - dot - 1));
    for (char& c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return charset == "utf-8" || charset == "utf8";
  }
  return false;
}

// Copies `head`, then the rest of `input`, to `output`: unchanged, or
// decoded from the code page into UTF-8 when `decoder` is given. A
// double-byte character cut by the end of a block waits for the next one.
void CopyStream(ByteStream& input, StandardOutput& output, std::string_view head,
                AnsiToUtf8* decoder) {
  std::string pending(head);  // read, not yet written
  std::string utf8;
  std::vector<char> block(kFileBlockSize);
  for (bool end = false; !end;) {
    std::size_t n = input.Read(block.data(), block.size());
    end = n == 0;
    pending.append(block.data(), n);
    if (!decoder) {
      output.WriteAll(pending);
      pending.clear();
      continue;
    }
    const std::size_t whole = end ? pending.size() : decoder->WholeCharacters(pending);
    utf8.clear();
    decoder->Append(std::string_view(pending).substr(0, whole), utf8);
    output.WriteAll(utf8);
    pending.erase(0, whole);
  }
}

bool Seekable(FileStream& file) {
  try {
    file.Seek(0, SeekOrigin::kCurrent);
    return true;
  } catch (const EStreamError&) {
    return false;
  }
}

std::string ReadAll(ByteStream& input) {
  std::string all;
  std::vector<char> block(kFileBlockSize);
  while (std::size_t n = input.Read(block.data(), block.size())) all.append(block.data(), n);
  return all;
}

// Standard input as a form file, its first block read.
OpenedForm StandardInput() {
  OpenedForm form{FileStream::Borrow(0), PathAttributes{}, std::make_unique<char[]>(kFileBlockSize), 0};
  form.head_size = ReadHead(form.file, form.head.get(), kFileBlockSize);
  return form;
}

// PROGRAM:RESOURCE, when `path` names no file but what comes before one of
// its last two colons names a regular file ("p.exe:TFORM1",
// "p.exe:TFORM1:1049").
struct ProgramResource {
  std::string program;
  std::string resource;
};
std::optional<ProgramResource> ProgramResourceOf(const std::string& path) {
  if (NameInUse(path)) return std::nullopt;
  std::size_t end = path.size();
  for (int colons = 0; colons < 2 && end > 0; ++colons) {
    const std::size_t colon = path.rfind(':', end - 1);
    if (colon == std::string::npos || colon == 0) break;
    const std::optional<PathAttributes> attributes = ReadPathAttributes(path.substr(0, colon));
    if (attributes && attributes->is_regular_file) {
      return ProgramResource{path.substr(0, colon), path.substr(colon + 1)};
    }
    end = colon;
  }
  return std::nullopt;
}

// Writes the form `resource` of a program in the text (or, with kBinary,
// as the binary form file it was built from).
void PrintProgramForm(const ProgramResource& named, bool utf8, const std::optional<FormTarget>& target,
                      StandardOutput& output, ConversionStats& stats) {
  PathAttributes attributes;
  FileStream file = FileStream::OpenForReading(named.program, FileLock::kNone, &attributes);
  const ProgramForms program = ReadProgramForms(file, static_cast<std::uint64_t>(attributes.size));
  const ProgramForm* form = FindProgramForm(program, named.resource);
  if (form == nullptr) {
    throw EReadError(program.forms.empty() ? std::string(kNoForms)
                                           : "it holds no form named " + named.resource);
  }
  WriteBehindStream gathered(output);
  try {
    if (target == FormTarget::kBinary) {
      const std::string data = ReadFormData(file, *form);
      const std::string header = BinaryFormHeader(data);
      if (gathered.Write(header.data(), header.size()) != header.size() ||
          gathered.Write(data.data(), data.size()) != data.size()) {
        throw EWriteError(kStreamWriteError);
      }
    } else {
      const TextEncoding encoding =
          target ? EncodingOf(*target) : utf8 ? TextEncoding::kUtf8 : TextEncoding::kAnsi;
      ConvertProgramForm(*form, file, gathered, encoding, &stats);
    }
  } catch (...) {
    gathered.Flush();
    throw;
  }
  gathered.Flush();
}

// Writes the text form of `path` (of standard input with
// `standard_input`), or the file itself when it is no binary form file
// (decoded into UTF-8 with `utf8`). Raises what reading,
// converting and writing raise.
void Print(const std::string& path, bool standard_input, bool utf8,
           const std::optional<FormTarget>& target, StandardOutput& output, ConversionStats& stats) {
  if (!standard_input) {
    if (const std::optional<ProgramResource> named = ProgramResourceOf(path)) {
      PrintProgramForm(*named, utf8, target, output, stats);
      return;
    }
  }
  // The file is read in blocks of 64 KiB, the first of them here, so that
  // the reader's refills of 4096 bytes cost no system call each. A pipe is
  // read too: the user named it. "-" is standard input, as for cat.
  OpenedForm form =
      standard_input ? StandardInput()
                  : OpenFormFile(path, OpenRules{FileLock::kNone, kFileBlockSize, false}).Take(path);
  FileStream& input = form.file;
  const std::string_view head(form.head.get(), form.head_size);
  if (target && KindOfForm(head) == FormKind::kText) {
    // A text form is read whole: its values in the notation asked for.
    ReadAheadStream text_input(input, std::move(form.head), form.head_size);
    const std::string text = ReadRest(text_input, static_cast<std::size_t>(form.attributes.size));
    WriteBehindStream gathered(output);
    try {
      ConvertTextForm(text, gathered, *target, &stats);
    } catch (...) {
      gathered.Flush();
      throw;
    }
    gathered.Flush();
    return;
  }
  if (target && !form.IsBinary()) throw EReadError("not a form file");
  if (!form.IsBinary()) {
    // Already text, or something else: pass it through so that one diff
    // driver serves every form file of a project.
    // A text in UTF-8 already (a byte-order mark, as convert --to utf8
    // writes it) is not decoded a second time.
    std::unique_ptr<AnsiToUtf8> decoder;
    if (utf8 && !head.starts_with("\xEF\xBB\xBF")) decoder = std::make_unique<AnsiToUtf8>();
    CopyStream(input, output, head, decoder.get());
    return;
  }
  ReadAheadStream binary(input, std::move(form.head), form.head_size);
  // The reader seeks; a pipe or standard input cannot, so it is read whole
  // first.
  std::optional<MemoryStream> whole;
  ByteStream* source = &binary;
  if (!Seekable(input)) {
    whole.emplace(ReadAll(binary));
    source = &*whole;
  }
  // The writer's blocks of 4096 bytes go out in writes of 64 KiB.
  WriteBehindStream gathered(output);
  try {
    if (target) {
      ConvertBinaryFormTo(*source, gathered, *target, &stats);
    } else {
      ConvertBinaryForm(*source, gathered, &stats, utf8 ? TextEncoding::kUtf8 : TextEncoding::kAnsi);
    }
  } catch (...) {
    gathered.Flush();  // the text up to the failure; failing to write it replaces the error
    throw;
  }
  gathered.Flush();
}

// What a failure to write standard output comes to: a reader that has gone
// ends print quietly; anything else is an error.
int OutputFailed(const EWriteError& error) {
  if (error.SystemError() == EPIPE) DieOfClosedPipe();
  WriteMessage("cannot write to standard output: " +
               (error.Reason().empty() ? error.Message() : error.Reason()));
  return kExitFailed;
}

}  // namespace

int RunPrint(const Options& options) {
  const std::string& path = options.paths.front();
  // "-" is standard input, as for cat ("./-" is the file); git's appended
  // name is always a file.
  const bool standard_input = path == "-" && !options.textconv;
  StandardOutput output(options.textconv);
  // A terminal that reads UTF-8 is given UTF-8, as a Windows console is
  // given characters; so is git, which shows the text as it is. A file or
  // a pipe gets the form's own bytes. --utf8 and --ansi decide either way.
  bool to_utf8_reader = options.textconv && LocaleIsUtf8();
#ifndef _WIN32
  to_utf8_reader = to_utf8_reader || (!options.target && IsTerminal(kStandardOutput) && LocaleIsUtf8());
#endif
  const bool utf8 = !options.ansi && (options.utf8 || to_utf8_reader);
#ifdef _WIN32
  output.ShowOnConsole(utf8);
#endif
  ConversionStats stats;
  std::string failure;
  std::string failure_place;  // " (at byte N, in ...)", as convert names it
  try {
    Print(path, standard_input, utf8, options.target, output, stats);
  } catch (const EWriteError& error) {
    return OutputFailed(error);  // only standard output is written
  } catch (const EStreamError& error) {
    failure = error.MessageWithReason();
    failure_place = error.MessageWithPlace().substr(failure.size());
  } catch (const EInvalidOp& error) {
    failure = error.what();
  }
  if (!options.textconv) {
    const std::string named = standard_input ? "standard input" : path;
    if (!failure.empty()) {
      WriteMessage(named + ": " + failure + failure_place);
      return kExitFailed;
    }
    if (stats.lost_characters > 0) {
      WriteMessage(named + ": warning: " + LostCharactersText(stats.lost_characters, AnsiCodePage()) +
                   "; pass --codepage to choose another");
    }
    return kExitOk;
  }
  // For git: what there is, and a marked line for what is wrong, in the text
  // rather than on standard error, where git would show it beside every
  // diff; git then goes on with the next file and commit. The name is a
  // temporary one of git's, so it stays out of the line.
  try {
    output.Finish();
    if (!failure.empty()) {
      if (output.LineOpen()) output.WriteAll("\n");
      output.WriteAll("*** quillgate-cli: the form cannot be converted from here on: " + failure +
                      " ***\n");
    } else if (stats.lost_characters > 0) {
      output.WriteAll("*** quillgate-cli: " +
                      LostCharactersText(stats.lost_characters, AnsiCodePage()) + " ***\n");
    }
  } catch (const EWriteError& error) {
    return OutputFailed(error);
  }
  return kExitOk;
}

}  // namespace quillgate::cli
