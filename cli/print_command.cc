// quillgate-cli print: the text form of one file on standard output, for
// reading and for git's textconv diff driver.
#include <unistd.h>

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
#include "files/form_file_io.h"
#include "files/uEncConv.h"
#include "platform/ansi_to_utf8.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_stream.h"

namespace quillgate::cli {
namespace {

void WriteAll(ByteStream& output, std::string_view bytes) {
  if (output.Write(bytes.data(), bytes.size()) != bytes.size()) {
    throw EWriteError(kStreamWriteError);
  }
}

// Copies `head`, then the rest of `input`, to `output`: unchanged, or
// decoded from the code page into UTF-8 when `decoder` is given. A
// double-byte character cut by the end of a block waits for the next one.
void CopyStream(ByteStream& input, ByteStream& output, std::string_view head,
                AnsiToUtf8* decoder) {
  std::string pending(head);  // read, not yet written
  std::string utf8;
  std::vector<char> block(kFileBlockSize);
  for (bool end = false; !end;) {
    std::size_t n = input.Read(block.data(), block.size());
    end = n == 0;
    pending.append(block.data(), n);
    if (!decoder) {
      WriteAll(output, pending);
      pending.clear();
      continue;
    }
    const std::size_t whole = end ? pending.size() : decoder->WholeCharacters(pending);
    utf8.clear();
    decoder->Append(std::string_view(pending).substr(0, whole), utf8);
    WriteAll(output, utf8);
    pending.erase(0, whole);
  }
}

// Puts out what is gathered after a failure, so that the text up to the
// failure still reaches standard output; the first error is the one told.
void FlushAfterFailure(WriteBehindStream& output) {
  try {
    output.Flush();
  } catch (const EStreamError&) {
  }
}

}  // namespace

int RunPrint(const Options& options) {
  const std::string& path = options.paths.front();
  const TextEncoding encoding = options.utf8 ? TextEncoding::kUtf8 : TextEncoding::kAnsi;

  FileStream standard_output = FileStream::Borrow(STDOUT_FILENO);
  // The writer's blocks of 4096 bytes go out in writes of 64 KiB.
  WriteBehindStream output(standard_output);
  ConversionStats stats;
  try {
    FileStream input = FileStream::OpenForReading(path);
    // The file is read in blocks of 64 KiB, the first of them here, so that
    // the reader's refills of 4096 bytes cost no system call each.
    auto first_block = std::make_unique<char[]>(kFileBlockSize);
    std::size_t got = 0;
    while (got < 3) {
      std::size_t n = input.Read(first_block.get() + got, kFileBlockSize - got);
      if (n == 0) break;
      got += n;
    }
    const std::string_view head(first_block.get(), got);
    if (!IsBinaryFormHeader(head)) {
      // Already text, or something else: pass it through so that one diff
      // driver serves every form file of a project.
      std::unique_ptr<AnsiToUtf8> decoder;
      if (encoding == TextEncoding::kUtf8) decoder = std::make_unique<AnsiToUtf8>();
      CopyStream(input, output, head, decoder.get());
      output.Flush();
      return kExitOk;
    }
    ReadAheadStream binary(input, std::move(first_block), got);
    ConvertBinaryForm(binary, output, &stats, encoding);
    output.Flush();
  } catch (const EStreamError& error) {
    FlushAfterFailure(output);
    WriteMessage(path + ": " + error.Message());
    return kExitFailed;
  } catch (const std::exception& error) {
    FlushAfterFailure(output);
    WriteMessage(path + ": " + error.what());
    return kExitFailed;
  }
  if (stats.lost_characters > 0) {
    std::fprintf(stderr,
                 "%s: %s: warning: %zu character(s) cannot be written in code page %d and "
                 "became \"?\" or a similar character; pass --codepage to choose another\n",
                 kProgramName, path.c_str(), stats.lost_characters, AnsiCodePage());
  }
  return kExitOk;
}

}  // namespace quillgate::cli
