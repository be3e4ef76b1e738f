/*
 * Builds mouse, key and modifier events and routes them. The bridge's background target decides
 * twice: the builders pick the event source from it, and post picks the route, so it should not
 * change between building and posting an event. It also remembers the last mouse point for later
 * scrolls.
 */
#include "input/posting.h"

#include "core/failure.h"

namespace db {

// Scroll wheels belong here too: without the entry, post would neither place them nor stamp the
// window number.
const std::set<int> MOUSE_EVENTS = {
    kCGEventLeftMouseDown,  kCGEventLeftMouseUp,      kCGEventRightMouseDown,    kCGEventRightMouseUp,
    kCGEventMouseMoved,     kCGEventLeftMouseDragged, kCGEventRightMouseDragged, kCGEventScrollWheel,
    kCGEventOtherMouseDown, kCGEventOtherMouseUp,     kCGEventOtherMouseDragged,
};

ButtonTypes buttonTypes(const std::string& name) {
  if (name == "right")
    return {kCGEventRightMouseDown, kCGEventRightMouseDragged, kCGEventRightMouseUp, kCGMouseButtonRight};
  if (name == "middle")
    return {kCGEventOtherMouseDown, kCGEventOtherMouseDragged, kCGEventOtherMouseUp, kCGMouseButtonCenter};
  return {kCGEventLeftMouseDown, kCGEventLeftMouseDragged, kCGEventLeftMouseUp, kCGMouseButtonLeft};
}

EventSource source(Bridge& b) { return b.bgTarget ? b.bgSource : b.hidSource; }

void post(Bridge& b, Event e) {
  // The check comes first, so a refused event leaves the target's stored point unchanged.
  if (auto why = b.platform.events.cannotPost(e)) throw Failure(*why);
  if (!b.bgTarget) {
    b.platform.events.post(e);
    return;
  }
  BgTarget& t = *b.bgTarget;
  if (MOUSE_EVENTS.count(e.type)) {
    if (e.type == kCGEventScrollWheel) {
      // A scroll reads the stored point while other mouse events write it: after a drag event at
      // (60, 70), a wheel goes out at (60, 70). With no point stored, the wheel keeps its own
      // location.
      if (t.point) e.location = *t.point;
    } else {
      t.point = e.location;
    }
    if (t.windowId) {
      e.fields[kCGMouseEventWindowUnderMousePointer] = *t.windowId;
      e.fields[kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent] = *t.windowId;
    }
  }
  b.platform.events.postToPid(t.pid, e);
}

// Unknown names are ignored and repeats change nothing, since bits are only ORed in.
uint64_t modFlags(const std::vector<std::string>& names) {
  uint64_t m = 0;
  for (const auto& n : names) {
    if (n == "cmd")
      m |= kCGEventFlagMaskCommand;
    else if (n == "shift")
      m |= kCGEventFlagMaskShift;
    else if (n == "alt")
      m |= kCGEventFlagMaskAlternate;
    else if (n == "ctrl")
      m |= kCGEventFlagMaskControl;
    else if (n == "fn")
      m |= kCGEventFlagMaskSecondaryFn;
  }
  return m;
}

Event mouseEvent(Bridge& b, int type, Point p, int button) {
  Event e;
  e.type = type;
  e.source = source(b);
  e.location = p;
  e.mouseButton = button;
  return e;
}

Event buttonEvent(Bridge& b, int type, Point p, int button, uint64_t mask, int64_t clickState) {
  Event e = mouseEvent(b, type, p, button);
  e.flags = mask;
  e.fields[kCGMouseEventClickState] = clickState;
  return e;
}

Event keyEvent(Bridge& b, int keyCode, bool down) {
  Event e;
  e.type = down ? kCGEventKeyDown : kCGEventKeyUp;
  e.source = source(b);
  e.keyCode = keyCode;
  e.keyDown = down;
  e.location = b.platform.events.pointerLocation();
  return e;
}

void postModifiers(Bridge& b, uint64_t mask) {
  Event e;
  e.source = source(b);
  e.location = b.platform.events.pointerLocation();
  e.type = kCGEventFlagsChanged;
  e.flags = mask;
  post(b, e);
}

}  // namespace db
