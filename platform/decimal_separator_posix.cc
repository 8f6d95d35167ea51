// The decimal symbol of the locale that the environment sets (LC_NUMERIC).
#include "platform/decimal_separator.h"

#include <clocale>
#include <cstring>
#include <string>

namespace quillgate {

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
