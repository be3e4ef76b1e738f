// Request keys as data: each command's keys with their kind, meaning, default
// and accepted values, kept in the command table. The protocol fronts describe
// and check arguments from these descriptions; the decoders read the same keys.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace db {

using json = nlohmann::json;

// How a key's value is read (see core/args.h).
enum class Kind {
  Number,    // a number
  Int32,     // a 32-bit integer (pids, scroll amounts)
  WindowId,  // a window number: a 32-bit integer, not negative
  Integer,   // a 64-bit integer (counts, limits, durations, indices)
  String,
  Boolean,
  Strings,  // a list of strings
  Points,   // a list of points, each [x, y] or {"x", "y"}
  Path,     // an element path: a list of integers
  Rect,     // an object of numbers "x", "y", "w", "h"
  Marks,    // a list of labelled rectangles {"n", "x", "y", "w", "h"}
  Front,    // the input gate's target: an object with "pid" and "windowId"
};

// One key of a request.
struct Key {
  std::string name;
  Kind kind;
  std::string about;        // what it means, for people and models
  json fallback = nullptr;  // the default when absent; null: none, or told in `about`
  bool required = false;
  std::vector<std::string> accepted;  // strings (or list items) that mean something; empty: any
};

// Test hook: while set, records the name of every key read from `request`.
struct KeyAudit {
  const json* request = nullptr;
  std::set<std::string> read;
};

// Starts (audit) or ends (nullptr) recording the keys read on this thread.
void setKeyAudit(KeyAudit* audit);

// Records a read of key from obj when an audit of obj runs.
void noteKeyRead(const json& obj, const std::string& key);

}  // namespace db
