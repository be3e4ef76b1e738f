/*
 * Turns loosely typed JSON request values into C++ values. Lookups go through one function that
 * also records which key was read, and numbers go through one reader that accepts numbers,
 * booleans and numeric strings. A value of the wrong kind comes back as absent, while the integer
 * readers throw when a number is there but does not fit.
 */
#include "core/args.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "core/failure.h"
#include "core/keys.h"

namespace db {

namespace {

// strtod in the C locale over the whole string; no leading blanks.
std::optional<double> parseWholeNumber(const std::string& s) {
  // strtod skips leading blanks by itself, so they have to be refused here.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return std::nullopt;
  // Created once and kept for the life of the process; with the current locale a decimal comma
  // could change what parses.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  double d = strtod_l(s.c_str(), &end, cLocale);
  // The first test catches text with no number, the second anything left over, such as "12.5px" or
  // text after an embedded NUL. Overflow is not refused: "1e400" comes back as infinity.
  if (end == s.c_str() || end != s.c_str() + s.size()) return std::nullopt;
  return d;
}

Failure outOfRange(const std::string& key) { return Failure(key + " out of range"); }

}  // namespace

std::optional<double> num(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return parseWholeNumber(v->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<int32_t> int32(const json* v) {
  auto d = num(v);
  if (!d) return std::nullopt;
  // The bounds lie one beyond the 32-bit range and are excluded, because truncation follows:
  // 2147483647.9 still fits as 2147483647. Converting a double that does not fit would be
  // undefined behaviour.
  if (!std::isfinite(*d) || !(*d > -2147483649.0 && *d < 2147483648.0)) return std::nullopt;
  return static_cast<int32_t>(std::trunc(*d));
}

std::optional<int64_t> toInt64(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  double t = std::trunc(d);
  // 2^63 is exactly representable; every double below it fits.
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::vector<Point> parsePoints(const json* v) {
  std::vector<Point> out;
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    // Elements after the second are ignored. An array whose first two do not read as numbers falls
    // through and is skipped.
    if (e.is_array() && e.size() >= 2) {
      auto x = num(&e[0]), y = num(&e[1]);
      if (x && y) {
        out.push_back({*x, *y});
        continue;
      }
    }
    if (e.is_object()) {
      auto x = num(field(e, "x")), y = num(field(e, "y"));
      if (x && y) out.push_back({*x, *y});
    }
  }
  return out;
}

const json* field(const json& obj, const std::string& key) {
  // Noted before the lookup, so absent keys are recorded too.
  noteKeyRead(obj, key);
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  // The pointer leads into obj and is valid only while obj lives unchanged.
  return it == obj.end() ? nullptr : &*it;
}

std::optional<double> argNum(const json& req, const std::string& key) { return num(field(req, key)); }

std::optional<int32_t> argInt32(const json& req, const std::string& key) {
  auto d = num(field(req, key));
  // int32 gives nullopt both for no number and for one that does not fit, so num is asked first:
  // "abc" returns absent here, 1e12 goes on to throw.
  if (!d) return std::nullopt;
  auto i = int32(field(req, key));
  if (!i) throw outOfRange(key);
  return i;
}

std::optional<int64_t> argInt64(const json& req, const std::string& key) {
  auto d = num(field(req, key));
  if (!d) return std::nullopt;
  auto i = toInt64(*d);
  if (!i) throw outOfRange(key);
  return i;
}

std::optional<uint32_t> argWindowId(const json& req, const std::string& key) {
  auto i = argInt32(req, key);
  if (!i) return std::nullopt;
  // Window numbers above 2147483647 have already thrown in argInt32.
  if (*i < 0) throw outOfRange(key);
  return static_cast<uint32_t>(*i);
}

std::optional<std::string> argString(const json& req, const std::string& key) {
  const json* v = field(req, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> argBool(const json& req, const std::string& key) {
  const json* v = field(req, key);
  // Unlike num, there is no conversion: 1 or "true" counts as absent.
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::vector<std::string>> argStrings(const json& req, const std::string& key) {
  const json* v = field(req, key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v) {
    // One bad element drops the whole list rather than shortening it; an empty array still gives
    // an empty list, not an absent one.
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

const json* argObject(const json& req, const std::string& key) {
  const json* v = field(req, key);
  return v && v->is_object() ? v : nullptr;
}

}  // namespace db
