#include "app/conversion_run.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/backup_names.h"
#include "files/form_file_batch.h"
#include "files/outcome_words.h"
#include "platform/code_page.h"

namespace quillgate {
namespace {

// The found path of every Checked leaf below `node`, depth first in tree
// order. A node with children is never converted itself, whatever its tick.
// Iterative, so that no folder depth can exhaust the stack.
std::vector<std::string> CheckedNodes(const FileTreeNode& node) {
  std::vector<std::string> paths;
  std::vector<const FileTreeNode*> pending{&node};
  while (!pending.empty()) {
    const FileTreeNode* current = pending.back();
    pending.pop_back();
    if (current->children.empty()) {
      if (current->State == Checked) paths.push_back(current->found_path);
      continue;
    }
    for (auto child = current->children.rbegin(); child != current->children.rend(); ++child) {
      pending.push_back(child->get());
    }
  }
  return paths;
}

}  // namespace

std::string SummaryText(std::int32_t converted_count, std::int32_t not_converted_count) {
  if (converted_count + not_converted_count == 0) return "No File(s) Selected.";
  if (not_converted_count == 0) return "File(s) Converted.";
  return std::to_string(converted_count) + " File(s) Converted.\r\r" +
         std::to_string(not_converted_count) +
         " File(s) not Converted\r\rThose are not binary dfm files.";
}

std::string LossReportText(const std::vector<std::string>& files, int code_page) {
  std::string text = "Some characters of these files cannot be written in code page " +
                     std::to_string(code_page) +
                     " and were replaced by \"?\" or a similar character. Their binary form "
                     "files are kept beside them with the extension .bindfm:\r";
  for (const std::string& file : files) text += "\r" + file;
  return text;
}

std::string FailureReportText(const std::vector<ConversionFailure>& failures) {
  std::string text = "These files were not converted:\r";
  for (const ConversionFailure& failure : failures) {
    text += "\r" + failure.path + ": " + failure.reason;
  }
  return text;
}

std::string ConvertedButReportText(const std::vector<std::string>& lines) {
  std::string text = "These files were converted, but something of them stays to be seen to:\r";
  for (const std::string& line : lines) text += "\r" + line;
  return text;
}

ConversionRun::ConversionRun(bool keep_backups, RunWaitView wait_view)
    : keep_backups_(keep_backups), wait_view_(std::move(wait_view)) {}

void ConversionRun::Count(const FileConversionReport& report) {
  if (report.outcome != FileOutcome::kConverted) {
    ++not_converted_count_;
    if (report.outcome != FileOutcome::kNotBinary) {
      failures_.push_back({report.path, report.failure});
    }
    return;
  }
  ++converted_count_;
  // Its backup is kept: the original characters live only there.
  if (report.stats.lost_characters > 0) lossy_files_.push_back(report.path);
  // What the command line names, the window names too.
  for (std::string& line : quillgate::ConvertedButLines(report)) converted_but_.push_back(std::move(line));
}

void ConversionRun::Run(const FileTree& tree) {
  converted_count_ = 0;
  not_converted_count_ = 0;
  lossy_files_.clear();
  failures_.clear();
  converted_but_.clear();
  if (tree.roots.empty()) return;
  BatchOptions options;
  options.keep_backups = keep_backups_;
  // A file held by another program ends the run, as one that cannot be
  // opened does.
  options.leave_busy_files = false;
  options.lock_wait = wait_view_.lock_wait;
  options.waiting = wait_view_.waiting;
  if (wait_view_.keep_alive) {
    options.stop_waiting = [this] {
      wait_view_.keep_alive();
      return false;
    };
  }
  FormFileBatch batch(options, [this](const FileConversionReport& report) { Count(report); });
  const std::vector<std::string> paths = CheckedNodes(*tree.roots.front());
  // Forms that would share a backup name are refused before anything moves,
  // and a file reached by two names is converted once.
  const std::map<std::string, std::string> refused = SharedBackupNames(paths);
  const std::map<std::string, SecondName> second = SecondNames(paths);
  for (const std::string& path : paths) {
    if (auto refusal = refused.find(path); refusal != refused.end()) {
      batch.Refuse(path, refusal->second);
    } else if (auto link = second.find(path); link != second.end()) {
      batch.Refuse(path, link->second.words, link->second.outcome);
    } else {
      batch.Add(path);
    }
  }
  batch.Commit();
}

std::string ConversionRun::Summary() const {
  return SummaryText(converted_count_, not_converted_count_);
}

std::string ConversionRun::LossNote() const {
  return lossy_files_.empty() ? std::string() : LossReportText(lossy_files_, AnsiCodePage());
}

std::string ConversionRun::ConvertedButNote() const {
  return converted_but_.empty() ? std::string() : ConvertedButReportText(converted_but_);
}

std::string ConversionRun::FailureNote() const {
  return failures_.empty() ? std::string() : FailureReportText(failures_);
}

}  // namespace quillgate
