// "focused" and "elementAt": the focused element and the element at a point.
#pragma once

#include "core/bridge.h"

namespace db {

// The "focused" reply for a process.
json focusedElement(Bridge& b, int32_t pid);

// The "elementAt" reply for a process and a screen point.
json elementAt(Bridge& b, int32_t pid, Point at);

}  // namespace db
