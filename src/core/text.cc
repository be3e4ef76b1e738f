/*
 * Counts, cuts, splits, lower-cases, compares and trims UTF-8 text with ICU. Counting, cutting and
 * splitting share boundaries, which returns the byte offsets of the character edges, so they slice
 * the original string directly; the others work on a UTF-16 copy. The break iterator is reused
 * within a thread and is set to the new text on each boundaries call.
 */
#include "core/text.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace db {

namespace {

// A grapheme-cluster break iterator over text; one per thread, reused.
icu::BreakIterator& characterBreaks() {
  // An iterator holds its text and position, so threads cannot share one; creating it once per
  // thread avoids that cost on each call.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return bi;
  }();
  return *it;
}

// Byte offsets in UTF-8 of each grapheme boundary (0 first, size last).
std::vector<int32_t> boundaries(const std::string& text) {
  std::vector<int32_t> out;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  // Text that cannot be opened counts as one single character.
  if (U_FAILURE(status)) return {0, static_cast<int32_t>(text.size())};
  icu::BreakIterator& bi = characterBreaks();
  bi.setText(ut, status);
  // For UTF-8 input the positions are byte offsets: e, U+0301 and a give 0, 3, 4.
  for (int32_t p = bi.first(); p != icu::BreakIterator::DONE; p = bi.next()) out.push_back(p);
  utext_close(ut);
  // Callers subtract 1 from the size, which would wrap round on an empty list.
  if (out.empty()) out.push_back(0);
  return out;
}

bool isBlank(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool isWhite(UChar32 c) { return u_isUWhiteSpace(c); }

template <typename Pred>
std::string trimIf(const std::string& text, Pred pred) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  int32_t start = 0, end = u.length();
  while (start < end && pred(u.char32At(start))) start = u.moveIndex32(start, 1);
  // end is exclusive, so the code point before it is tested; moveIndex32 steps over a surrogate
  // pair as a whole.
  while (end > start) {
    int32_t prev = u.moveIndex32(end, -1);
    if (!pred(u.char32At(prev))) break;
    end = prev;
  }
  std::string out;
  u.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

}  // namespace

size_t graphemeCount(const std::string& text) {
  if (text.empty()) return 0;
  return boundaries(text).size() - 1;
}

std::string graphemePrefix(const std::string& text, size_t n) {
  auto b = boundaries(text);
  if (n + 1 >= b.size()) return text;
  return text.substr(0, static_cast<size_t>(b[n]));
}

std::string cutWithEllipsis(const std::string& text, size_t limit) {
  auto b = boundaries(text);
  size_t count = b.size() - 1;
  if (count <= limit) return text;
  if (limit == 0) return "";
  // The ellipsis takes one of the places: "abcdef" with limit 4 gives b[3] = 3 and so "abc…".
  // Limit 0 has to leave earlier, as limit - 1 would wrap.
  return text.substr(0, static_cast<size_t>(b[limit - 1])) + "\u2026";
}

std::string lowerCase(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool canonicallyEqual(const std::string& a, const std::string& b) {
  if (a == b) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString ua = nfd->normalize(icu::UnicodeString::fromUTF8(a), status);
  icu::UnicodeString ub = nfd->normalize(icu::UnicodeString::fromUTF8(b), status);
  return U_SUCCESS(status) && ua == ub;
}

std::string trimBlanks(const std::string& text) { return trimIf(text, isBlank); }

std::string trimWhitespace(const std::string& text) { return trimIf(text, isWhite); }

std::vector<std::string> graphemes(const std::string& text) {
  auto b = boundaries(text);
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < b.size(); ++i) out.push_back(text.substr(b[i], b[i + 1] - b[i]));
  return out;
}

}  // namespace db
