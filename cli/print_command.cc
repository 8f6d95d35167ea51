// quillgate-cli print: the text form of one file on standard output, for
// reading and for git's textconv diff driver.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "conversion/text_form_writer.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_stream.h"
#include "platform/process.h"

namespace quillgate::cli {
namespace {

// Copies the rest of `input` to `output` unchanged.
void CopyStream(ByteStream& input, ByteStream& output, const char* head,
                std::size_t head_count) {
  if (output.Write(head, head_count) != head_count) throw EWriteError(kStreamWriteError);
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    std::size_t n = input.Read(block.data(), block.size());
    if (n == 0) return;
    if (output.Write(block.data(), n) != n) throw EWriteError(kStreamWriteError);
  }
}

}  // namespace

int RunPrint(const Options& options) {
  const std::string& path = options.paths.front();

  FileStream output = FileStream::Borrow(kStandardOutput);
  ConversionStats stats;
  try {
    FileStream input = FileStream::OpenForReading(path);
    char head[3];
    std::size_t got = 0;
    while (got < 3) {
      std::size_t n = input.Read(head + got, 3 - got);
      if (n == 0) break;
      got += n;
    }
    if (!IsBinaryFormHeader(std::string_view(head, got))) {
      // Already text, or something else: pass it through so that one diff
      // driver serves every form file of a project.
      CopyStream(input, output, head, got);
      return kExitOk;
    }
    input.Seek(0, SeekOrigin::kBegin);
    ConvertBinaryForm(input, output, &stats);
  } catch (const EStreamError& error) {
    WriteMessage(path + ": " + error.Message());
    return kExitFailed;
  } catch (const std::exception& error) {
    WriteMessage(path + ": " + error.what());
    return kExitFailed;
  }
  if (stats.lost_characters > 0) {
    WriteMessage(path + ": warning: " + std::to_string(stats.lost_characters) +
                 " character(s) cannot be written in code page " + std::to_string(AnsiCodePage()) +
                 " and became \"?\" or a similar character; pass --codepage to choose another");
  }
  return kExitOk;
}

}  // namespace quillgate::cli
