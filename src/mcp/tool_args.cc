/*
 * Checks a tool call's arguments in two passes. The first looks up each given argument by name,
 * tests its value against the key's kind and then against the key's accepted values; the second
 * looks for required keys that were not given. The first failure ends the check and becomes the
 * message, so a call with several mistakes reports one at a time. The predicates decide whether a
 * value has a shape, the text helpers word the message, and the arguments themselves are only
 * read, not converted.
 */
#include "mcp/tool_args.h"

#include <algorithm>
#include <initializer_list>

#include "core/args.h"

namespace db::mcp {

namespace {

// The JSON type of a value, in words.
std::string typeName(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_float:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "a number";
    default:
      return "something else";
  }
}

// Goes through num, so a numeric string such as "12" passes as well as 12.
bool isNumber(const json& v) { return num(&v).has_value(); }

// Each listed key must be present and numeric, while further keys are ignored. A value that is no
// object gives false, which isPoint relies on for scalars.
bool hasNumbers(const json& obj, std::initializer_list<const char*> keys) {
  if (!obj.is_object()) return false;
  return std::all_of(keys.begin(), keys.end(), [&obj](const char* k) {
    const json* v = field(obj, k);
    return v && isNumber(*v);
  });
}

bool isPoint(const json& v) {
  // Only the first two items are looked at, so [1, 2, 3] passes. The size is tested first because
  // indexing a const array past its end is undefined.
  if (v.is_array()) return v.size() >= 2 && isNumber(v[0]) && isNumber(v[1]);
  return hasNumbers(v, {"x", "y"});
}

bool isMark(const json& v) {
  const json* n = field(v, "n");
  // The label has to be a real string, but the four numbers may be numeric strings.
  return n && n->is_string() && hasNumbers(v, {"x", "y", "w", "h"});
}

bool isFront(const json& v) {
  if (!v.is_object()) return false;
  const json* pid = field(v, "pid");
  const json* window = field(v, "windowId");
  // Absence passes and only a member that is present must be numeric: {} fits, {"pid": true} does
  // not.
  return (!pid || isNumber(*pid)) && (!window || isNumber(*window));
}

// An empty array fits, since there is no item to fail the predicate.
bool allOf(const json& v, bool (*pred)(const json&)) { return v.is_array() && std::all_of(v.begin(), v.end(), pred); }

// What a value of the kind must be, in words.
std::string expected(Kind kind) {
  switch (kind) {
    case Kind::Number:
      return "a number";
    case Kind::Int32:
      return "a 32-bit integer";
    case Kind::WindowId:
      return "a window number (an integer)";
    case Kind::Integer:
      return "an integer";
    case Kind::String:
      return "a string";
    case Kind::Boolean:
      return "true or false";
    case Kind::Strings:
      return "an array of strings";
    case Kind::Points:
      return "an array of points, each [x, y] or {\"x\", \"y\"}";
    case Kind::Path:
      return "an array of integers";
    case Kind::Rect:
      return "an object of numbers \"x\", \"y\", \"w\", \"h\"";
    case Kind::Marks:
      return "an array of marks, each {\"n\": string, \"x\", \"y\", \"w\", \"h\": numbers}";
    case Kind::Front:
      return "an object with a \"pid\" and optionally a \"windowId\"";
  }
  return "something else";
}

// True when the value is of the key's kind.
bool fitsKind(Kind kind, const json& v) {
  switch (kind) {
    case Kind::Number:
    case Kind::Int32:
    case Kind::WindowId:
    case Kind::Integer:
      // The four numeric kinds share one test, so 1.5 passes for Integer just as it does for
      // Number; this check does not look at range or fraction.
      return isNumber(v);
    case Kind::String:
      return v.is_string();
    case Kind::Boolean:
      return v.is_boolean();
    case Kind::Strings:
      return allOf(v, [](const json& e) { return e.is_string(); });
    case Kind::Points:
      return allOf(v, isPoint);
    case Kind::Path:
      return allOf(v, isNumber);
    case Kind::Rect:
      return hasNumbers(v, {"x", "y", "w", "h"});
    case Kind::Marks:
      return allOf(v, isMark);
    case Kind::Front:
      return isFront(v);
  }
  return false;
}

// Invalid UTF-8 is replaced instead of making dump throw, so a message can be built from whatever
// name or value the client sent.
std::string jsonQuoted(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

std::string acceptedList(const Key& key) {
  std::string out;
  for (const auto& a : key.accepted) out += (out.empty() ? "" : ", ") + jsonQuoted(a);
  return out;
}

// The first string of the value (a string, or each item of a list) that the
// key does not accept; nullopt when all are accepted.
std::optional<std::string> unacceptedValue(const Key& key, const json& v) {
  // An empty list means the key takes any value. A key with a non-empty list must be of kind
  // String or Strings, because get<std::string> below throws on other types.
  if (key.accepted.empty()) return std::nullopt;
  auto accepted = [&key](const json& s) {
    return std::find(key.accepted.begin(), key.accepted.end(), s.get<std::string>()) != key.accepted.end();
  };
  if (v.is_string()) {
    if (accepted(v)) return std::nullopt;
    return v.get<std::string>();
  }
  for (const auto& e : v)
    if (!accepted(e)) return e.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> valueError(const Key& key, const json& v) {
  std::string name = jsonQuoted(key.name);
  // The kind is tested first: unacceptedValue expects a string or a list of strings.
  if (!fitsKind(key.kind, v))
    return "Invalid argument " + name + ": expected " + expected(key.kind) + ", got " + typeName(v) + ".";
  if (auto bad = unacceptedValue(key, v))
    return "Invalid argument " + name + ": " + jsonQuoted(*bad) + " is not one of " + acceptedList(key) + ".";
  return std::nullopt;
}

// The pointer refers into command.keys and is valid only as long as that list is unchanged.
const Key* keyNamed(const CommandEntry& command, const std::string& name) {
  for (const Key& k : command.keys)
    if (k.name == name) return &k;
  return nullptr;
}

// The result completes the phrase "takes ...", hence the wording for a command without keys.
std::string keyNames(const CommandEntry& command) {
  if (command.keys.empty()) return "no arguments";
  std::string out;
  for (const Key& k : command.keys) out += (out.empty() ? "" : ", ") + jsonQuoted(k.name);
  return out;
}

}  // namespace

std::optional<std::string> argumentError(const CommandEntry& command, const json& arguments) {
  if (!arguments.is_object()) return "Invalid arguments: expected an object, got " + typeName(arguments) + ".";
  // A JSON object iterates in name order, so of two wrong arguments the one that sorts first is
  // reported, whatever order the client sent.
  for (const auto& [name, value] : arguments.items()) {
    const Key* key = keyNamed(command, name);
    if (!key)
      return "Invalid argument " + jsonQuoted(name) + ": \"" + command.name + "\" takes " + keyNames(command) + ".";
    if (auto error = valueError(*key, value)) return error;
  }
  // Presence is enough here, as the loop above has already tested the values that were given.
  for (const Key& k : command.keys)
    if (k.required && !arguments.contains(k.name)) return "Invalid arguments: " + jsonQuoted(k.name) + " is required.";
  return std::nullopt;
}

}  // namespace db::mcp
