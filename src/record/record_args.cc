/*
 * Reads the arguments left to right into one set of recording options and gives up at the first it
 * cannot use.
 */
#include "record/record_args.h"

#include <charconv>
#include <limits>

namespace db {

namespace {

// A whole decimal number from 1 to max, or nullopt.
std::optional<int64_t> positive(const std::string& text, int64_t max) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Parsing stops at the first non-digit without an error, so "12a" yields 12 and only the end
  // check refuses it.
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > max) return std::nullopt;
  return n;
}

}  // namespace

std::optional<RecordOptions> parseRecordArgs(const std::vector<std::string>& args) {
  RecordOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--screen") {
      o.screen = true;
      continue;
    }
    if ((a != "--pid" && a != "--max-nodes") || i + 1 == args.size()) return std::nullopt;
    // The pid limit keeps the cast below lossless. Repeated pids add up; a repeated node budget
    // replaces the earlier one.
    auto n = positive(args[++i], a == "--pid" ? std::numeric_limits<int32_t>::max() : 1000000);
    if (!n) return std::nullopt;
    if (a == "--pid")
      o.pids.push_back(static_cast<int32_t>(*n));
    else
      o.budget.maxNodes = *n;
  }
  return o;
}

}  // namespace db
