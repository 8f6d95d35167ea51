// The process-wide decimal separator used when floating values are rendered.
#pragma once

namespace quillgate {

char DecimalSeparator();
void SetDecimalSeparator(char separator);

// The C library's decimal point for the LC_NUMERIC locale that the
// environment sets, when it is one character; otherwise '.'.
char DecimalSeparatorFromLocale();

// Sets the separator to '.' for its lifetime and puts the previous one back
// on every way out.
class DotDecimalSeparator {
 public:
  DotDecimalSeparator() : saved_(DecimalSeparator()) { SetDecimalSeparator('.'); }
  ~DotDecimalSeparator() { SetDecimalSeparator(saved_); }
  DotDecimalSeparator(const DotDecimalSeparator&) = delete;
  DotDecimalSeparator& operator=(const DotDecimalSeparator&) = delete;

 private:
  char saved_;
};

}  // namespace quillgate
