// The progress line of a batch: "[done/found] file" on standard error,
// shown only on a terminal and rewritten in place, and the way other lines
// reach standard error without mixing with it.
#pragma once

#include <cstddef>
#include <string>

namespace quillgate::cli {

class Progress {
 public:
  Progress();
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A long name keeps its end, after "...", to fit the terminal's width.
  void Show(std::size_t done, std::size_t found, const std::string& file);

  // Before any other line goes to the terminal.
  void Clear();

 private:
  bool shown_;
  bool visible_ = false;
};

// `file` as the progress line shows it in `room` columns: control
// characters (a line feed in a name) escaped as every line shows them, and a name too long for the
// room as "..." and its end, cut between whole UTF-8 characters, a Chinese,
// Japanese or Korean character taking two columns.
//   ShownName("a\nb.dfm", 80)          -> "a\\nb.dfm"
//   ShownName("src/設定画面.dfm", 12)   -> "...画面.dfm"
std::string ShownName(const std::string& file, std::size_t room);

// "quillgate-cli: LINE" on standard error, the progress line cleared first.
// Standard output goes first when both go to one terminal.
void Complain(Progress& progress, const std::string& line);

}  // namespace quillgate::cli
