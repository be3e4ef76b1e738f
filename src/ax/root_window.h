// Window root resolution: a process id and optional window number to the
// window's accessibility element.
#pragma once

#include <optional>

#include "core/bridge.h"

namespace db {

// The window element, or throws "That window isn't open any more (window N)."
// or "That app has no open window to read.".
Element rootWindow(Bridge& b, int32_t pid, std::optional<uint32_t> windowId);

}  // namespace db
