// quillgate-cli convert and check: binary form files in place, in batches.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/backup_deleter.h"
#include "cli/batch_report.h"
#include "cli/commands.h"
#include "cli/file_discovery.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"
#include "platform/errors.h"

namespace quillgate::cli {
namespace {

int DryRun(const std::vector<std::string>& files) {
  Progress progress;
  std::size_t binary = 0;
  bool untested = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    progress.Show(i, files.size(), files[i]);
    try {
      if (!IsBinaryFormFile(files[i])) continue;
      progress.Clear();
      WriteLine(stdout, files[i]);
      ++binary;
    } catch (const EStreamError& error) {
      Complain(progress, files[i] + ": " + error.Message());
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
  Progress progress;
  BatchReport batch(progress);
  BackupDeleter deleter;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (InterruptNoted()) {
      deleter.Finish();
      batch.Interrupted(files.size() - i);
      batch.PrintCounts();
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
          batch.ConvertedWithLoss(file, report.stats.lost_characters);
        } else {
          batch.Converted();
          if (!options.keep_backup) deleter.Delete(backup);
        }
        continue;
      }
    } catch (const EStreamError& error) {  // the binary test could not read the file
      report.failure = error.Message();
    } catch (const EInvalidOp& error) {  // the file's data; it has been put back
      report.failure = error.what();
    } catch (const std::exception& error) {
      batch.Stopped(file, error.what(), report.left_under_backup);
      deleter.Finish();
      batch.PrintCounts();
      return kExitUsage;
    }
    batch.NotConverted(file, report);
  }
  deleter.Finish();
  progress.Clear();
  batch.PrintCounts();
  if (InterruptNoted()) DieOfInterrupt();
  return batch.AnyFailed() ? kExitFailed : kExitOk;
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
        WriteLine(stdout, file);
        any = true;
      }
    } catch (const EStreamError& error) {
      // A file that cannot be read may be a binary one: the gate stays shut.
      Complain(progress, file + ": " + error.Message());
      any = true;
    }
  }
  std::fflush(stdout);
  return any ? kExitFailed : kExitOk;
}

}  // namespace quillgate::cli
