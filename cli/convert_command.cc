// quillgate-cli convert and check: binary form files in place, in batches.
#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_report.h"
#include "cli/commands.h"
#include "cli/file_discovery.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "conversion/form_charset.h"
#include "conversion/form_conversion.h"
#include "conversion/lost_characters.h"
#include "conversion/text_form_rewriter.h"
#include "files/backup_names.h"
#include "files/form_check.h"
#include "files/form_file_batch.h"
#include "files/form_file_io.h"
#include "files/form_names.h"
#include "files/uEncConv.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate::cli {
namespace {

// The line that announces a wait for a file that another program holds.
std::string WaitingLine(const std::string& file, std::chrono::seconds wait) {
  return "waiting up to " + std::to_string(wait.count()) + " s for " + file +
         ": another program holds it locked (Ctrl-C stops)";
}

// Opens `file` as `rules` say; one that another program holds locked is
// waited for as the real conversion waits (LockWaitRules, files/
// form_file_io.h): announced, for at most `wait`, Ctrl-C ending it. When
// it is held still, `*held` receives why (kHeldByAnother, kWaitInterrupted).
FormOpening OpenWaiting(const std::string& file, const OpenRules& rules, std::chrono::seconds wait,
                        Progress& progress, std::string* held) {
  FormOpening opening = OpenFormFile(file, rules);
  for (int attempt = 0; attempt < 8 && opening.failure == OpenFailure::kHeldElsewhere; ++attempt) {
    std::optional<FileStream> other;
    try {
      other.emplace(FileStream::OpenForReading(file));
    } catch (const EFOpenError&) {
      opening = OpenFormFile(file, rules);  // gone meanwhile: the next try tells
      continue;
    }
    if (wait.count() > 0) Complain(progress, WaitingLine(file, wait));
    const LockWait outcome = WaitForLock(*other, rules.lock, LockWaitRules{wait, InterruptNoted});
    if (outcome != LockWait::kLetGo) {
      *held = outcome == LockWait::kStopped ? kWaitInterrupted : kHeldByAnother;
      return opening;
    }
    opening = OpenFormFile(file, rules);
  }
  return opening;
}

// Converts the binary form `file` into nothing (a text form, for a rewrite:
// reads it), watching its character set properties; none when they agree
// with the code page, or it cannot be read (the conversion names that).
std::optional<FormCharset> MismatchedCharset(const std::string& file) {
  try {
    OpenedForm form =
        OpenFormFile(file, OpenRules{FileLock::kShared, kFileBlockSize, true}).Take(file);
    const bool binary = form.IsBinary();
    ReadAheadStream input(form.file, std::move(form.head), form.head_size);
    CharsetWatch charsets(AnsiCodePage());
    if (binary) {
      DiscardStream nowhere([&charsets](std::string_view piece) { charsets.Feed(piece); });
      ConvertBinaryForm(input, nowhere);
    } else {
      charsets.Feed(ReadRest(input, static_cast<std::size_t>(form.attributes.size)));
    }
    return charsets.Mismatch();
  } catch (const EStreamError&) {
  } catch (const EInvalidOp&) {
  }
  return std::nullopt;
}

// Converts each file into nothing, to tell which would be converted, which
// would lose characters and which could not be converted: each form goes
// through its update (InPlaceUpdate) stopped before its first change, so
// that the refusals come in the order, and with the words, of the real run:
// forms that would share a backup name or one file, a file held by another
// program beyond the wait, a file that is no form or a damaged one, a text
// form that its rewrite leaves as it is or that would lose characters, a
// folder that takes no new file, the conversion itself, then a backup name
// that holds something. Only what would be converted is listed, each name
// ended by a line feed or, with `null`, a NUL byte; the count then goes to
// standard error, out of the list's way. With `verbose` each file that is
// already text or already in the target is named too, so that every file
// found has a line and the counts add up to them.
int DryRun(const std::vector<std::string>& files, bool null, bool verbose,
           const ConversionRequest& request, std::chrono::seconds wait) {
  Progress progress;
  std::size_t converted = 0;
  std::size_t already_text = 0;
  std::size_t unchanged = 0;
  std::size_t refused = 0;
  std::size_t not_forms = 0;
  std::size_t second_names = 0;
  bool trouble = false;
  const auto refuse = [&](const std::string& line) {
    Complain(progress, line);
    ++refused;
    trouble = true;
  };
  const std::map<std::string, std::string> shared =
      SharedBackupNames(files, request.target != FormTarget::kBinary, request.text_forms);
  const std::map<std::string, SecondName> second =
      SecondNames(files, request.target != FormTarget::kBinary);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    progress.Show(i, files.size(), file);
    if (auto refusal = shared.find(file); refusal != shared.end()) {
      refuse(file + ": would not be converted: " + refusal->second);
      continue;
    }
    if (auto link = second.find(file); link != second.end()) {
      if (link->second.outcome == FileOutcome::kFailed) {
        refuse(file + ": would not be converted: " + link->second.words);
      } else {
        Complain(progress, file + ": " + link->second.words);
        ++second_names;
      }
      continue;
    }
    try {
      // Opened as a conversion would open it: a pipe named "x.dfm" is
      // named, never read; a form held by another program is waited for.
      std::string held;
      FormOpening opening =
          OpenWaiting(file, OpenRules{FileLock::kShared, kFileBlockSize, true}, wait, progress, &held);
      if (!held.empty()) {
        refuse(file + ": would not be converted: " + held);
        continue;
      }
      // The update itself, stopped before its first change: every refusal
      // of the real run, in its words.
      ConversionRequest dry = request;
      dry.dry_run = true;
      InPlaceUpdate update(file, std::move(opening).Take(file), dry);
      try {
        update.Stage();
      } catch (const EInvalidOp& error) {  // the file's data, as the real run reports it
        refuse(file + ": would not be converted: " + error.what());
        continue;
      }
      const FileConversionReport& report = update.Report();
      const ConversionStats& stats = report.stats;
      switch (report.outcome) {
        case FileOutcome::kConverted:
          break;
        case FileOutcome::kNotBinary:
          ++already_text;
          if (verbose) Complain(progress, file + ": already text");
          continue;
        case FileOutcome::kUnchanged:
          ++unchanged;
          if (verbose) Complain(progress, file + ": " + kAlreadyInTarget);
          continue;
        case FileOutcome::kNotForm:
          // Named, and no failure, as in the real run.
          ++not_forms;
          Complain(progress, file + ": would not be converted: " + report.failure);
          continue;
        default:
          refuse(file + ": would not be converted: " + report.failure);
          continue;
      }
      ++converted;
      progress.Clear();
      WriteName(file, null);
      if (stats.lost_characters > 0) {
        Complain(progress, file + ": would be converted, but " +
                               LostCharactersText(stats.lost_characters, AnsiCodePage()));
        trouble = true;
      }
      // A binary target has no code page to be wrong in.
      if (request.target != FormTarget::kBinary) {
        if (const std::optional<FormCharset> charset = MismatchedCharset(file)) {
          Complain(progress, file + ": " + CharsetWarning(*charset));
        }
      }
    } catch (const EStreamError& error) {  // as the real run reports a file it cannot open
      refuse(file + ": would not be converted: " + error.MessageWithReason());
    }
  }
  progress.Clear();
  std::string count =
      std::to_string(converted) +
      (request.text_forms ? (converted == 1 ? " form file" : " form files")
                          : (converted == 1 ? " binary form file" : " binary form files")) +
      " would be converted, " + std::to_string(already_text) + " already text, " +
      std::to_string(refused) + " would not be converted";
  if (unchanged > 0) count += ", " + std::to_string(unchanged) + " already in the target";
  if (second_names > 0) {
    count += ", " + std::to_string(second_names) +
             (second_names == 1 ? " link to a file named too" : " links to files named too");
  }
  if (not_forms > 0) {
    count += ", " + std::to_string(not_forms) + (not_forms == 1 ? " not a form file" : " not form files");
  }
  count += "; nothing was changed";
  if (null) {
    FlushStandardOutput();
    WriteLine(stderr, count);
  } else {
    WriteLine(stdout, count);
  }
  return trouble ? kExitFailed : kExitOk;
}

// check --verify: each form read again whole, and each kept backup beside
// it compared with it value by value. True when anything is wrong.
bool VerifyForms(const std::vector<std::string>& forms, Progress& progress) {
  bool wrong = false;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string& form = forms[i];
    progress.Show(i, forms.size(), form);
    if (const std::string damage = CheckFormFile(form); !damage.empty()) {
      Complain(progress, form + ": cannot be read whole: " + damage);
      wrong = true;
      continue;
    }
    for (const char* extension : {kBackupExtension, kTextBackupExtension}) {
      const std::string backup = ReplaceExtension(form, extension);
      if (!ReadPathAttributes(backup)) continue;
      if (const std::string differs = CompareBackupWithForm(backup, form); !differs.empty()) {
        Complain(progress, form + ": does not hold the values of its backup " + backup + ": " + differs);
        wrong = true;
      }
    }
  }
  progress.Clear();
  return wrong;
}

// One job per core: the conversions use the processors while the flushes
// wait for the disk.
std::size_t DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

int RunConvert(const Options& options) {

  std::optional<FoundFiles> found = FindFiles(options.paths, options.exact_case);
  if (!found) return kExitUsage;
  // A form missing but for its backup, or the text of an interrupted run,
  // fails the run as a form not converted would.
  const LeftoverReport leftovers = ReportLeftoversAndProblems(*found, options.verbose);
  const bool unsearched = leftovers.trouble;
  const std::vector<std::string>& files = found->forms;
  ConversionRequest request;
  request.target = options.target.value_or(FormTarget::kAnsi);
  request.text_forms = options.rewrite || options.target.has_value();
  request.allow_loss = options.allow_loss;
  request.verify = options.verify;
  if (options.dry_run) {
    return DryRun(files, options.null, options.verbose, request, options.wait) == kExitOk && !unsearched
               ? kExitOk
               : kExitFailed;
  }

  DeferInterrupts();
  Progress progress;
  BatchReport report(progress, options.verbose);
  report.KeptBefore(leftovers.kept);
  report.WatchCharsets(request.target != FormTarget::kBinary);
  BatchOptions batch_options;
  batch_options.keep_backups = options.keep_backup;
  batch_options.request = request;
  batch_options.lock_wait = options.wait;
  std::mutex waits;  // batches of several jobs wait on their own threads
  batch_options.waiting = [&](const std::string& file, bool starts) {
    if (!starts || options.wait.count() == 0) return;
    std::lock_guard lock(waits);
    Complain(progress, WaitingLine(file, options.wait));
  };
  batch_options.stop_waiting = InterruptNoted;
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
      report.Stopped(run.error_path, message);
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
  std::optional<FoundFiles> found = FindFiles(options.paths, options.exact_case);
  if (!found) return kExitUsage;
  // A backup left behind is a binary form file too, and a folder that
  // could not be searched may hold some: the gate stays shut. Backups kept
  // on purpose beside their exact texts shut it only when asked.
  bool any = ReportLeftoversAndProblems(*found, false, options.strict).trouble;
  Progress progress;
  if (options.check_verify) any = VerifyForms(found->forms, progress) || any;
  for (const std::string& file : found->forms) {
    try {
      // Each name is told what it is: a binary form is listed; a damaged one
      // too, and named, since it is no text; anything else that is no text
      // form is named, and fails only with --strict.
      std::string held;
      FormOpening opening = OpenWaiting(file, OpenRules{FileLock::kShared, kSignatureReach, true},
                                        options.wait, progress, &held);
      if (!held.empty()) {
        Complain(progress, file + ": cannot be checked: " + held);
        any = true;
        continue;
      }
      OpenedForm form = std::move(opening).Take(file);
      const std::string_view head(form.head.get(), form.head_size);
      switch (KindOfFile(head)) {
        case FileKind::kBinaryForm:
          WriteName(file, options.null);
          any = true;
          if (const std::optional<FormCharset> charset = MismatchedCharset(file)) {
            Complain(progress, file + ": " + CharsetWarning(*charset));
          }
          break;
        case FileKind::kDamagedBinaryForm:
          Complain(progress, file + ": " + NoFormWords(head));
          WriteName(file, options.null);
          any = true;
          break;
        case FileKind::kNotForm:
          Complain(progress, file + ": " + NoFormWords(head));
          any = any || options.strict;
          break;
        case FileKind::kTextForm:
          break;
      }
    } catch (const EStreamError& error) {
      // A file that cannot be read may be a binary one: the gate stays shut.
      Complain(progress, file + ": " + error.MessageWithReason());
      any = true;
    }
  }
  return any ? kExitFailed : kExitOk;
}

}  // namespace quillgate::cli
