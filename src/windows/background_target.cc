#include "windows/background_target.h"

#include "core/args.h"
#include "core/failure.h"
#include "windows/window_list.h"
#include "windows/window_queries.h"

namespace db {

namespace {

// An untitled window of the application narrower or lower than this, lying
// over the requested window, takes the events itself.
constexpr double kSmallWindowWidth = 900;
constexpr double kSmallWindowHeight = 600;

Failure needsFront(const std::string& reason) { return Failure("NEEDS_FRONT:" + reason); }

// The centre of a rectangle.
Point centre(const Rect& r) { return Point{r.minX() + r.width() / 2, r.minY() + r.height() / 2}; }

// The front object's "pid": a running, visible application's process id.
int32_t targetPid(Bridge& b, const json& front) {
  auto d = argNum(front, "pid");
  if (!d || !(*d >= 1)) throw needsFront("no app named");
  int32_t pid = *argInt32(front, "pid");
  auto app = b.platform.workspace.runningApplication(pid);
  if (!app || app->terminated) throw needsFront("app is not running");
  if (app->hidden) throw needsFront("app is hidden");
  return pid;
}

// The requested window's rectangle from the window server; nullopt when its
// bounds are not given. Throws when the window is gone or off screen.
std::optional<Rect> windowRect(Bridge& b, int32_t pid, uint32_t windowId) {
  json list = b.platform.windows.copyWindowInfo(kCGWindowListOptionIncludingWindow, windowId);
  if (!list.is_array() || list.empty()) throw needsFront("window is gone");
  const json& entry = list.front();
  if (entryPid(entry) != pid) throw needsFront("window is gone");
  const json* onscreen = field(entry, kCGWindowIsOnscreen);
  if (!onscreen || !onscreen->is_boolean() || !onscreen->get<bool>()) throw needsFront("window is not on screen");
  if (!hasBounds(entry)) return std::nullopt;
  return entryRect(entry);
}

// The window that takes pointer events at the point: a panel or a small
// untitled window of the application lying over the requested window takes
// them itself; a titled or large one does not.
uint32_t pointerWindow(Bridge& b, int32_t pid, std::optional<uint32_t> requested, Point p) {
  auto own = ownWindow(b, pid, p);
  if (!own) {
    if (requested) return *requested;
    throw needsFront("no window of the app at that point");
  }
  if (!requested || own->id == *requested || own->layer != 0) return own->id;
  if (own->title.empty() && (own->w < kSmallWindowWidth || own->h < kSmallWindowHeight)) return own->id;
  return *requested;
}

// Keys go to the focused window: another focused window of the application refuses.
void checkKeyWindow(Bridge& b, int32_t pid, std::optional<uint32_t> windowId) {
  if (!windowId) return;
  auto focused = focusedWindowId(b, pid);
  if (focused && *focused != *windowId) throw needsFront("keys would go to another window of the app");
}

}  // namespace

BgTarget prepareBackground(Bridge& b, const json& front, const std::string& cmd, std::optional<Point> point) {
  if (auto why = b.platform.events.perProcessDeliveryMissing()) throw needsFront(*why);
  int32_t pid = targetPid(b, front);
  auto windowId = argWindowId(front, "windowId");
  refuseIfBlocked(b, pid, windowId);
  if (cmd == "openMenu") {
    if (frontPid(b) != pid) throw needsFront("menu bar belongs to the front app");
    return BgTarget{pid, windowId, std::nullopt};
  }
  std::optional<Rect> rect;
  if (windowId) rect = windowRect(b, pid, *windowId);
  if (cmd == "type" || cmd == "key") {
    checkKeyWindow(b, pid, windowId);
    // Never "ok" for keys that would not arrive.
    if (auto why = b.platform.events.keysToPidDropped(pid)) throw needsFront(*why);
    return BgTarget{pid, windowId, std::nullopt};
  }
  if (!point && !rect) throw needsFront("no point and no window");
  Point p = point ? *point : centre(*rect);
  if (rect && !rect->contains(p)) throw needsFront("point is outside the window");
  return BgTarget{pid, pointerWindow(b, pid, windowId, p), p};
}

}  // namespace db
