#include "platform/decimal_separator.h"

namespace quillgate {
namespace {
char g_decimal_separator = '.';
}  // namespace

char DecimalSeparator() { return g_decimal_separator; }

void SetDecimalSeparator(char separator) { g_decimal_separator = separator; }

}  // namespace quillgate
