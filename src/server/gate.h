// The input-command gate: front mode, background mode or no gate, then the
// command table.
#pragma once

#include <optional>
#include <string>

#include "core/bridge.h"

namespace db {

// Where the input command cmd lands, as its table row reads the request;
// nullopt when the request names no point or cmd is not an input command.
std::optional<Point> requestPoint(const std::string& cmd, const json& request);

// Handles one request object: gate, then `dispatch`. Returns the reply
// ("background" true added in background mode) or throws.
json handle(Bridge& b, const json& request);

}  // namespace db
