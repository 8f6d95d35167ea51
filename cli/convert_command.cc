// quillgate-cli convert and check: binary form files in place, in batches.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_report.h"
#include "cli/commands.h"
#include "cli/file_discovery.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "files/form_file_batch.h"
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

int RunConvert(const Options& options) {

  std::optional<FoundFiles> found = FindFiles(options.paths);
  if (!found) return kExitUsage;
  const bool unsearched = !found->problems.empty();
  ReportLeftoversAndProblems(*found);
  const std::vector<std::string>& files = found->forms;
  if (options.dry_run) return DryRun(files) == kExitOk && !unsearched ? kExitOk : kExitFailed;

  DeferInterrupts();
  Progress progress;
  BatchReport report(progress);
  BatchOptions batch_options;
  batch_options.keep_backups = options.keep_backup;
  FormFileBatch batch(batch_options, [&report](const FileConversionReport& done) { report.Add(done); });
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (InterruptNoted()) {
      // The files in hand are finished first: each ends converted or as it
      // was.
      batch.Commit();
      report.Interrupted(files.size() - i);
      report.PrintCounts();
      DieOfInterrupt();
    }
    const std::string& file = files[i];
    progress.Show(i, files.size(), file);
    FileConversionReport failed;
    failed.path = file;
    try {
      batch.Add(file);
      continue;
    } catch (const EStreamError& error) {  // the binary test could not read the file
      failed.failure = error.Message();
    } catch (const EInvalidOp& error) {  // the file's data; the form is untouched
      failed.failure = error.what();
    } catch (const std::exception& error) {
      report.Stopped(file, error.what(), false);
      report.PrintCounts();
      return kExitUsage;
    }
    report.Add(failed);
  }
  batch.Commit();
  progress.Clear();
  report.PrintCounts();
  if (InterruptNoted()) DieOfInterrupt();
  return report.AnyFailed() || unsearched ? kExitFailed : kExitOk;
}

int RunCheck(const Options& options) {
  std::optional<FoundFiles> found = FindFiles(options.paths);
  if (!found) return kExitUsage;
  // A backup left behind is a binary form file too, and a folder that
  // could not be searched may hold some: the gate stays shut.
  bool any = ReportLeftoversAndProblems(*found);
  Progress progress;
  for (const std::string& file : found->forms) {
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
