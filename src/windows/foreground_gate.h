// The foreground gate: the target application and window in front, or a refusal.
#pragma once

#include <optional>

#include "core/bridge.h"

namespace db {

// Brings the front object's application and window forward, or throws
// "BLOCKED_BY_DIALOG:", "NOT_FRONT:" or "NOT_FRONT_WINDOW:".
void ensureFront(Bridge& b, const json& front, std::optional<Point> point);

// Whether the window of pid will take input (at the point, when given).
bool windowReady(Bridge& b, int32_t pid, uint32_t windowId, std::optional<Point> point);

}  // namespace db
