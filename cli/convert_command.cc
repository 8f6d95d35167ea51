// quillgate-cli convert and check: binary form files in place, in batches.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>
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

// One job per core: the conversions use the processors while the flushes
// wait for the disk.
std::size_t DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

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
  BatchRunEvents events;
  events.starting = [&](std::size_t taken, const std::string& file) {
    progress.Show(taken, files.size(), file);
  };
  events.report = [&report](const FileConversionReport& done) { report.Add(done); };
  events.stop = InterruptNoted;
  const std::size_t jobs = options.jobs ? *options.jobs : DefaultJobs();
  const BatchRunResult run = ConvertFormFiles(files, batch_options, jobs, events);
  if (run.error) {
    std::string message = "unknown error";
    try {
      std::rethrow_exception(run.error);
    } catch (const std::exception& error) {
      message = error.what();
    } catch (...) {
    }
    if (run.error_path.empty()) {
      Complain(progress, message + "; stopping");
    } else {
      report.Stopped(run.error_path, message, false);
    }
    report.PrintCounts();
    return kExitUsage;
  }
  if (InterruptNoted() && run.not_reached > 0) {
    report.Interrupted(run.not_reached);
    report.PrintCounts();
    DieOfInterrupt();
  }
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
