// The process-wide decimal separator used when floating values are rendered.
#pragma once

namespace quillgate {

// The separator in force on this thread: '.' inside a DotDecimalSeparator,
// else the process's.
char DecimalSeparator();
// Sets the process's separator; done at start-up, before any conversion runs.
void SetDecimalSeparator(char separator);

// The C library's decimal point for the LC_NUMERIC locale that the
// environment sets, when it is one character; otherwise '.'.
char DecimalSeparatorFromLocale();

// Sets the separator to '.' for its lifetime, on the calling thread only, and
// puts the previous one back on every way out: conversions on other threads
// neither see nor disturb it.
class DotDecimalSeparator {
 public:
  DotDecimalSeparator();
  ~DotDecimalSeparator();
  DotDecimalSeparator(const DotDecimalSeparator&) = delete;
  DotDecimalSeparator& operator=(const DotDecimalSeparator&) = delete;

 private:
  char saved_;
};

}  // namespace quillgate
