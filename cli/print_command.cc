// quillgate-cli print: the text form of one file on standard output, for
// reading and for git's textconv diff driver.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "conversion/text_form_writer.h"
#include "conversion/lost_characters.h"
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
// after a broken-off text starts on a line of its own.
class StandardOutput : public ByteStream {
 public:
  StandardOutput() : file_(FileStream::Borrow(kStandardOutput)) {}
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
#ifdef _WIN32
    if (console_) return WriteToConsole(static_cast<const char*>(buffer), count);
#endif
    std::size_t written = file_.Write(buffer, count);
    if (written > 0) line_open_ = static_cast<const char*>(buffer)[written - 1] != '\n';
    return written;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    return file_.Seek(offset, origin);
  }

  void WriteAll(std::string_view bytes) {
    if (Write(bytes.data(), bytes.size()) != bytes.size()) throw EWriteError(kStreamWriteError);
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
  bool line_open_ = false;
};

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

// Writes the text form of `path`, or the file itself when it is no binary
// form file (decoded into UTF-8 with `utf8`). Raises what reading,
// converting and writing raise.
void Print(const std::string& path, bool utf8, StandardOutput& output, ConversionStats& stats) {
  // The file is read in blocks of 64 KiB, the first of them here, so that
  // the reader's refills of 4096 bytes cost no system call each. A pipe is
  // read too: the user named it.
  OpenedForm form =
      OpenFormFile(path, OpenRules{FileLock::kNone, kFileBlockSize, false}).Take(path);
  FileStream& input = form.file;
  const std::string_view head(form.head.get(), form.head_size);
  if (!form.IsBinary()) {
    // Already text, or something else: pass it through so that one diff
    // driver serves every form file of a project.
    std::unique_ptr<AnsiToUtf8> decoder;
    if (utf8) decoder = std::make_unique<AnsiToUtf8>();
    CopyStream(input, output, head, decoder.get());
    return;
  }
  ReadAheadStream binary(input, std::move(form.head), form.head_size);
  // The writer's blocks of 4096 bytes go out in writes of 64 KiB.
  WriteBehindStream gathered(output);
  try {
    ConvertBinaryForm(binary, gathered, &stats, utf8 ? TextEncoding::kUtf8 : TextEncoding::kAnsi);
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
  StandardOutput output;
#ifdef _WIN32
  output.ShowOnConsole(options.utf8);
#endif
  ConversionStats stats;
  std::string failure;
  try {
    Print(path, options.utf8, output, stats);
  } catch (const EWriteError& error) {
    return OutputFailed(error);  // only standard output is written
  } catch (const EStreamError& error) {
    failure = error.MessageWithReason();
  } catch (const EInvalidOp& error) {
    failure = error.what();
  }
  if (!options.textconv) {
    if (!failure.empty()) {
      WriteMessage(path + ": " + failure);
      return kExitFailed;
    }
    if (stats.lost_characters > 0) {
      WriteMessage(path + ": warning: " + LostCharactersText(stats.lost_characters, AnsiCodePage()) +
                   "; pass --codepage to choose another");
    }
    return kExitOk;
  }
  // For git: what there is, and a marked line for what is wrong, in the text
  // rather than on standard error, where git would show it beside every
  // diff; git then goes on with the next file and commit. The name is a
  // temporary one of git's, so it stays out of the line.
  try {
    if (!failure.empty()) {
      if (output.LineOpen()) output.WriteAll("\r\n");
      output.WriteAll("*** quillgate-cli: the form cannot be converted from here on: " + failure +
                      " ***\r\n");
    } else if (stats.lost_characters > 0) {
      output.WriteAll("*** quillgate-cli: " +
                      LostCharactersText(stats.lost_characters, AnsiCodePage()) + " ***\r\n");
    }
  } catch (const EWriteError& error) {
    return OutputFailed(error);
  }
  return kExitOk;
}

}  // namespace quillgate::cli
