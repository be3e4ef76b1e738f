// Unicode text helpers: user-perceived characters (extended grapheme
// clusters), full lower-casing, canonical equality and trimming.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace db {

// The number of user-perceived characters of UTF-8 text.
size_t graphemeCount(const std::string& text);

// The first n user-perceived characters of UTF-8 text.
std::string graphemePrefix(const std::string& text, size_t n);

// Text cut to limit characters: unchanged when it fits, else the first
// limit - 1 characters followed by "…".
std::string cutWithEllipsis(const std::string& text, size_t limit);

// Full Unicode lower-casing (root locale).
std::string lowerCase(const std::string& text);

// Canonical equivalence (the same text after canonical decomposition).
bool canonicallyEqual(const std::string& a, const std::string& b);

// Removes blanks and tabs (space separators and U+0009, not line breaks) at both ends.
std::string trimBlanks(const std::string& text);

// Removes all white space and line breaks at both ends.
std::string trimWhitespace(const std::string& text);

// The user-perceived characters of text, in order.
std::vector<std::string> graphemes(const std::string& text);

}  // namespace db
