/*
 * Finds the shortest decimal text of a double by trial, and converts between UTF-8 and UTF-16
 * through ICU strings.
 */
#include "platform/value_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unicode/unistr.h>

namespace db {

std::string numberText(double d) {
  // The bound keeps the cast within long long. 1e15 itself goes to the loop below and comes out as
  // 1e+15; negative zero passes here and prints as 0.
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(d));
    return buf;
  }
  char buf[40];
  // 0.1 already stops at precision 1, and 17 digits are enough for every double. NaN equals
  // nothing, so it runs all the rounds and keeps the last text.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

std::u16string toUtf16(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  return std::u16string(u.getBuffer(), u.getBuffer() + u.length());
}

std::string toUtf8(const std::u16string& text) {
  icu::UnicodeString u(text.data(), static_cast<int32_t>(text.size()));
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace db
