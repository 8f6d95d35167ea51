// quillgate-cli convert and check: binary form files in place, in batches.
#include <sys/ioctl.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/backup_deleter.h"
#include "cli/commands.h"
#include "cli/file_discovery.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "files/folder_scan.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"

namespace quillgate::cli {
namespace {

struct Counts {
  std::size_t converted = 0;
  std::size_t lossy = 0;
  std::size_t not_binary = 0;
  std::size_t failed = 0;
};

void PrintCounts(const Counts& counts) {
  std::printf("%zu converted, %zu not converted", counts.converted,
              counts.not_binary + counts.failed);
  if (counts.lossy > 0) {
    std::printf(", %zu converted with lost characters (backup kept)", counts.lossy);
  }
  std::printf("\n");
  std::fflush(stdout);
}

std::string LossReport(const std::string& file, std::size_t lost) {
  std::string backup = ReplaceExtension(file, kBackupExtension);
  std::string code_page = std::to_string(AnsiCodePage());
  return file + ": converted, but " + std::to_string(lost) +
         (lost == 1 ? " character" : " characters") + " could not be written in code page " +
         code_page + " and became \"?\"; the binary form file is kept as " + backup +
         ". To convert it without loss, move " + backup + " back to " + file +
         " and convert it again with --codepage N, for a code page N that holds those characters";
}

int DryRun(const std::vector<std::string>& files) {
  Progress progress;
  std::size_t binary = 0;
  bool untested = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    progress.Show(i, files.size(), files[i]);
    try {
      if (!IsBinaryFormFile(files[i])) continue;
      progress.Clear();
      std::printf("%s\n", files[i].c_str());
      ++binary;
    } catch (const EStreamError& error) {
      Complain(progress, files[i] + ": " + error.what());
      untested = true;
    }
  }
  progress.Clear();
  std::printf("%zu binary form %s would be converted; nothing was changed\n", binary,
              binary == 1 ? "file" : "files");
  return untested ? kExitFailed : kExitOk;
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  Options options = ParseOptions(Command::kConvert, args);
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return kExitOk;
  }
  if (options.code_page) SetCodePage(*options.code_page);

  std::optional<std::vector<std::string>> found = FindFiles(options.paths);
  if (!found) return kExitUsage;
  const std::vector<std::string>& files = *found;
  if (options.dry_run) return DryRun(files);

  DeferInterrupts();
  Counts counts;
  Progress progress;
  BackupDeleter deleter;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (InterruptNoted()) {
      deleter.Finish();
      Complain(progress, "interrupted; the " + std::to_string(files.size() - i) +
                             " files not yet reached are as they were");
      PrintCounts(counts);
      DieOfInterrupt();
    }
    const std::string& file = files[i];
    const std::string backup = ReplaceExtension(file, kBackupExtension);
    progress.Show(i, files.size(), file);
    deleter.WaitUntilDeleted(backup);
    FileConversionReport report;
    try {
      if (ConvertFormFileWithReport(file, report)) {
        if (report.stats.lost_characters > 0) {
          ++counts.lossy;
          Complain(progress, LossReport(file, report.stats.lost_characters));
        } else {
          ++counts.converted;
          if (!options.keep_backup) deleter.Delete(backup);
        }
        continue;
      }
    } catch (const EStreamError& error) {  // the binary test could not read the file
      report.failure = error.what();
    } catch (const EInvalidOp& error) {  // the file's data; it has been put back
      report.failure = error.what();
    } catch (const std::exception& error) {
      std::string line = file + ": " + error.what() + "; stopping";
      if (report.left_under_backup) line += "; the binary form file is " + backup;
      Complain(progress, line);
      deleter.Finish();
      PrintCounts(counts);
      return kExitUsage;
    }
    if (report.failure == kNotBinaryFormFile) {
      ++counts.not_binary;
    } else {
      ++counts.failed;
    }
    std::string line = file + ": not converted: " + report.failure;
    if (report.left_under_backup) {
      line += "; it could not be put back: the binary form file is " + backup + " and " + file +
              " holds partial text";
    }
    Complain(progress, line);
  }
  deleter.Finish();
  progress.Clear();
  PrintCounts(counts);
  if (InterruptNoted()) DieOfInterrupt();
  return counts.failed > 0 || counts.lossy > 0 ? kExitFailed : kExitOk;
}

int RunCheck(const std::vector<std::string>& args) {
  Options options = ParseOptions(Command::kCheck, args);
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return kExitOk;
  }
  std::optional<std::vector<std::string>> found = FindFiles(options.paths);
  if (!found) return kExitUsage;

  bool any = false;
  Progress progress;
  for (const std::string& file : *found) {
    try {
      if (IsBinaryFormFile(file)) {
        std::printf("%s\n", file.c_str());
        any = true;
      }
    } catch (const EStreamError& error) {
      // A file that cannot be read may be a binary one: the gate stays shut.
      Complain(progress, file + ": " + error.what());
      any = true;
    }
  }
  std::fflush(stdout);
  return any ? kExitFailed : kExitOk;
}

}  // namespace quillgate::cli
