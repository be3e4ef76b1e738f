// Background targeting: where the events of a background-mode request go.
#pragma once

#include <optional>
#include <string>

#include "core/bridge.h"

namespace db {

// Checks the front object and computes the target, or throws "NEEDS_FRONT:..."
// or "BLOCKED_BY_DIALOG:...". Never waits, activates or raises anything.
BgTarget prepareBackground(Bridge& b, const json& front, const std::string& cmd, std::optional<Point> point);

}  // namespace db
