#include "platform/decimal_separator.h"

#include <clocale>
#include <cstring>
#include <string>

namespace quillgate {
namespace {
char g_decimal_separator = '.';
// What a DotDecimalSeparator holds on this thread; 0 when none does.
thread_local char t_separator_override = 0;
}  // namespace

char DecimalSeparator() {
  return t_separator_override != 0 ? t_separator_override : g_decimal_separator;
}

void SetDecimalSeparator(char separator) { g_decimal_separator = separator; }

DotDecimalSeparator::DotDecimalSeparator() : saved_(t_separator_override) {
  t_separator_override = '.';
}

DotDecimalSeparator::~DotDecimalSeparator() { t_separator_override = saved_; }

char DecimalSeparatorFromLocale() {
  // Query without disturbing the process's own numeric locale.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  char result = '.';
  if (std::setlocale(LC_NUMERIC, "")) {
    const char* point = std::localeconv()->decimal_point;
    if (point && point[0] != '\0' && point[1] == '\0') result = point[0];
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  return result;
}

}  // namespace quillgate
