// The decimal symbol of the user's locale, as the system reports it.
#include "platform/decimal_separator.h"

#include <windows.h>

namespace quillgate {

char DecimalSeparatorFromLocale() {
  wchar_t symbol[8] = {};
  // One character and its terminator, else the symbol cannot be one byte.
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, symbol, 8) != 2) return '.';
  char byte[4];
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, symbol, 1, byte, sizeof byte, nullptr, &used_default);
  return n == 1 && !used_default ? byte[0] : '.';
}

}  // namespace quillgate
