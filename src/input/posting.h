// Event posting and routing: every synthesised event leaves through `post`,
// into the system-wide stream or to the background target's process.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/bridge.h"

namespace db {

// The event types that count as mouse events for routing.
extern const std::set<int> MOUSE_EVENTS;

// Event types and mouse button of one button name.
struct ButtonTypes {
  int down, dragged, up, button;
};

// The button table: "right", "middle", anything else is left.
ButtonTypes buttonTypes(const std::string& name);

// The private source while a background target is set, else the system-wide one.
EventSource source(Bridge& b);

// Sends the event to the system stream, or to the background target.
void post(Bridge& b, Event e);

// The flag mask of modifier names ("cmd", "shift", "alt", "ctrl", "fn").
uint64_t modFlags(const std::vector<std::string>& names);

// A mouse event of type at point with button, from `source`.
Event mouseEvent(Bridge& b, int type, Point p, int button);
// A press, drag or release event with the modifier mask and the click number.
Event buttonEvent(Bridge& b, int type, Point p, int button, uint64_t mask, int64_t clickState);
// A keyboard event from `source`.
Event keyEvent(Bridge& b, int keyCode, bool down);
// Posts a modifier-change event with the mask.
void postModifiers(Bridge& b, uint64_t mask);

}  // namespace db
