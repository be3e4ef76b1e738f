// Argument kinds: how request values are read. A value of the wrong kind
// counts as absent. Values of the right kind that do not fit their type
// (non-finite, out of range, negative window numbers) fail with
// "<key> out of range".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"

namespace db {

using json = nlohmann::json;

// A number: a JSON number, a boolean as 1 or 0, or a string that is wholly
// one C-locale number; anything else is absent.
std::optional<double> num(const json* value);

// `num`, then truncated toward zero to a signed 32-bit integer; nullopt for
// absent values and for values that do not fit.
std::optional<int32_t> int32(const json* value);

// A list of points: each [x, y, ...] or {"x", "y"} element read with `num`;
// anything else is skipped. Empty when the value is absent or not an array.
std::vector<Point> parsePoints(const json* value);

// The value of key in an object, or nullptr when absent (or not an object).
const json* field(const json& obj, const std::string& key);

// Number argument.
std::optional<double> argNum(const json& req, const std::string& key);
// 32-bit integer argument; throws Failure "<key> out of range" when it does not fit.
std::optional<int32_t> argInt32(const json& req, const std::string& key);
// 64-bit integer argument (counts, limits, durations, indices); throws when it does not fit.
std::optional<int64_t> argInt64(const json& req, const std::string& key);
// Unsigned window number read as a 32-bit integer; negative numbers throw.
std::optional<uint32_t> argWindowId(const json& req, const std::string& key);
// String argument.
std::optional<std::string> argString(const json& req, const std::string& key);
// Boolean argument (JSON true or false only).
std::optional<bool> argBool(const json& req, const std::string& key);
// List of strings: absent as a whole when any element is not a string.
std::optional<std::vector<std::string>> argStrings(const json& req, const std::string& key);
// Object argument.
const json* argObject(const json& req, const std::string& key);

// Truncates a finite double toward zero into int64; nullopt when it does not fit.
std::optional<int64_t> toInt64(double d);

}  // namespace db
