#include "platform/decimal_separator.h"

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

}  // namespace quillgate
