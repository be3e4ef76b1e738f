// The text forms of the values that cross the boundary, shared by the logic
// and the backends: numbers as the platform writes them, and UTF-16 text
// (what key events carry) to and from UTF-8.
#pragma once

#include <string>

namespace db {

// The text of a number value as the platform's number-to-string gives it:
// whole numbers without a fraction, others with the fewest digits that read
// back the same.
std::string numberText(double d);

// UTF-8 to UTF-16 and back; ill-formed input becomes U+FFFD.
std::u16string toUtf16(const std::string& text);
std::string toUtf8(const std::u16string& text);

}  // namespace db
