// "activate" and "setFrame".
#pragma once

#include <optional>

#include "core/bridge.h"

namespace db {

// Activates the application (and raises the window when one is named).
json activate(Bridge& b, int32_t pid, std::optional<uint32_t> windowId);

// Moves and resizes the window.
json setFrame(Bridge& b, int32_t pid, std::optional<uint32_t> windowId, const Rect& to);

}  // namespace db
