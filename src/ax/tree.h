// "tree": a snapshot of a window's accessibility tree and its open menus.
#pragma once

#include <optional>

#include "core/bridge.h"

namespace db {

// The "tree" reply for a process and optional window.
json tree(Bridge& b, int32_t pid, std::optional<uint32_t> windowId, int64_t maxNodes, int64_t maxDepth, bool menus,
          bool offscreenToo);

}  // namespace db
