/*
 * Turns the result of each file of a batch into lines on standard error and one raised counter,
 * then prints the counters as a summary on standard output. Add takes each result: it hands a file
 * that was not converted to NotConverted and sorts a converted one by the fate of its backup.
 * Since a result raises exactly one counter, the numbers add up to the files given to Add, backups
 * of earlier runs aside. The counters are plain and no lock is taken here, so calls on one report
 * must not overlap.
 */
#include "cli/batch_report.h"

#include <cstdio>

#include "cli/output.h"
#include "conversion/lost_characters.h"
#include "files/outcome_words.h"

#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"
#include "files/form_file_io.h"

namespace quillgate::cli {

// Holds no file name: the caller puts it in front, with "converted, but" here and bare in check
// and the dry run.
std::string CharsetWarning(const FormCharset& charset) {
  return CharsetText(charset) + ", not for " + std::to_string(AnsiCodePage()) +
         " in use: its 8-bit strings read as other characters there, and long ones may be broken "
         "inside a character (--codepage " + std::to_string(charset.code_page) + ")";
}

// Only a note: no counter changes, so a mismatch leaves the exit status alone.
void BatchReport::CheckCharset(const std::string& path) {
  try {
    FileStream text = FileStream::OpenForReading(path);
    std::string block(kFileBlockSize, '\0');
    // Cut to what was read, or a short file would feed its NUL filling to the watch as text.
    block.resize(text.Read(block.data(), block.size()));
    CharsetWatch charsets(AnsiCodePage());
    charsets.Feed(block);
    if (const std::optional<FormCharset>& charset = charsets.Mismatch()) {
      Complain(progress_, path + ": converted, but " + CharsetWarning(*charset));
    }
  } catch (const EStreamError&) {
    // Gone or changed since: its conversion is told as it was.
  }
}

void BatchReport::Add(const FileConversionReport& report) {
  if (report.outcome != FileOutcome::kConverted) return NotConverted(report.path, report);
  if (watch_charsets_) CheckCharset(report.path);
  // In the words the window's notes use too.
  for (const std::string& line : ConvertedButLines(report)) Complain(progress_, line);
  // Only for the messages below; no file is touched here.
  const std::string backup = report.backup_path.empty() ? ReplaceExtension(report.path, kBackupExtension)
                                                        : report.backup_path;
  switch (report.backup) {
    case BackupFate::kKeptForLoss:
      return ConvertedWithLoss(report.path, backup, report.stats.lost_characters);
    // Kept out of converted_, so that AnyFailed sees it. The set holds a folder once: three files
    // in two folders give "3 converted with backups kept (2 folders could not be flushed)".
    case BackupFate::kKeptUnflushed:
      ++unflushed_;
      unflushed_folders_.insert(FolderOf(report.path));
      return;
    case BackupFate::kNotDeleted:
      ++undeleted_;
      return;
    case BackupFate::kKeptAsAsked:
      Converted();
      if (verbose_) Complain(progress_, report.path + ": converted; its backup is kept as " + backup);
      return;
    // Any other fate, also one added to the enum later, counts as plain success.
    default:
      Converted();
      if (verbose_) Complain(progress_, report.path + ": converted");
  }
}

void BatchReport::ConvertedWithLoss(const std::string& file, const std::string& backup,
                                    std::size_t lost) {
  ++lossy_;
  Complain(progress_, file + ": converted, but " + LostCharactersText(lost, AnsiCodePage()) +
                          "; " + backup + " is kept, the only copy without loss: restore it and "
                          "convert again with --codepage N or --to utf8");
}

// The early returns are outcomes that AnyFailed ignores; whatever outcome is left at the end
// counts as a failure.
void BatchReport::NotConverted(const std::string& file, const FileConversionReport& report) {
  if (report.outcome == FileOutcome::kUnchanged) {
    ++unchanged_;
    if (verbose_) Complain(progress_, file + ": " + report.failure);
    return;
  }
  if (report.outcome == FileOutcome::kNotForm) {
    // Named always: a file with a form's name that holds none is news.
    ++not_forms_;
    Complain(progress_, file + ": not converted: " + report.failure);
    return;
  }
  if (report.outcome == FileOutcome::kSameFile) {
    ++second_names_;
    Complain(progress_, file + ": " + report.failure);
    return;
  }
  if (report.outcome == FileOutcome::kNotBinary) {
    ++already_text_;
    // A text form is what convert makes: nothing failed.
    if (verbose_) Complain(progress_, file + ": already text");
    return;
  }
  // The conditional yields the member itself, so the increment reaches the chosen counter.
  ++(report.outcome == FileOutcome::kBusy ? busy_ : failed_);
  Complain(progress_, file + ": not converted: " + report.failure);
}

// Raises no counter, so AnyFailed does not learn of the stop; the caller sets the exit status.
void BatchReport::Stopped(const std::string& file, const std::string& message) {
  Complain(progress_, file + ": " + message + "; stopping");
}

void BatchReport::Interrupted(std::size_t not_reached) {
  Complain(progress_, "interrupted; the " + std::to_string(not_reached) +
                          " files not yet reached are as they were");
}

void BatchReport::PrintCounts() const {
  // These three show even at zero, the later ones only above it. One busy and two failed files
  // read "3 not converted".
  std::string counts = std::to_string(converted_) + " converted, " +
                       std::to_string(already_text_) + " already text, " +
                       std::to_string(busy_ + failed_) + " not converted";
  if (unchanged_ > 0) counts += ", " + std::to_string(unchanged_) + " already in the target";
  if (second_names_ > 0) {
    counts += ", " + std::to_string(second_names_) +
              (second_names_ == 1 ? " link to a file named too" : " links to files named too");
  }
  if (not_forms_ > 0) {
    counts += ", " + std::to_string(not_forms_) + (not_forms_ == 1 ? " not a form file" : " not form files");
  }
  // Not part of the first number: ten files, two of them with loss, give "8 converted" and "2
  // converted with lost characters".
  if (lossy_ > 0) {
    counts += ", " + std::to_string(lossy_) + " converted with lost characters (backup kept)";
  }
  if (unflushed_ > 0) {
    const std::size_t folders = unflushed_folders_.size();
    counts += ", " + std::to_string(unflushed_) + " converted with backups kept (" +
              std::to_string(folders) + (folders == 1 ? " folder" : " folders") +
              " could not be flushed)";
  }
  if (undeleted_ > 0) {
    counts += ", " + std::to_string(undeleted_) + " converted with backups that could not be deleted";
  }
  if (kept_before_ > 0) {
    counts += ", " + std::to_string(kept_before_) +
              (kept_before_ == 1 ? " backup" : " backups") + " kept from earlier runs";
  }
  WriteLine(stdout, counts);
  FlushStandardOutput();
}

}  // namespace quillgate::cli
