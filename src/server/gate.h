// The input-command gate: front mode, background mode or no gate, then the
// command table.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "core/bridge.h"

namespace db {

// The commands that pass the gate.
extern const std::set<std::string> INPUT_COMMANDS;

// The point where an input command lands: x/y, else the first of "points"
// for "stroke".
std::optional<Point> requestPoint(const std::string& cmd, const json& request);

// Handles one request object: gate, then `dispatch`. Returns the reply
// ("background" true added in background mode) or throws.
json handle(Bridge& b, const json& request);

}  // namespace db
