// "click", "hold", "drag", "scroll": paced mouse sequences. Each one checks its
// coordinates before the first event, so a refused request posts nothing, and
// releases every button and modifier it pressed.
#include "input/pointer.h"

#include <algorithm>

#include "input/pacing.h"
#include "input/posting.h"

namespace db {

namespace {

constexpr int64_t kClickSettleMs = 60;   // after the initial move of a click
constexpr int64_t kClickReleaseMs = 40;  // after each release of a click
constexpr int64_t kClickShortestPressMs = 30;
constexpr int64_t kClickMaxCount = 3;
constexpr int64_t kHoldSettleMs = 40;  // after the initial move of a hold
constexpr int64_t kHoldShortestPressMs = 10;
constexpr int64_t kDragSettleMs = 60;  // after the initial move of a drag
constexpr int64_t kDragPressMs = 80;   // after the press of a drag
constexpr int64_t kDragBeforeReleaseMs = 40;
constexpr int64_t kDragStepMs = 16;  // one drag step per this many ms
constexpr int64_t kDragFewestSteps = 8;
constexpr int64_t kDragMostSteps = 60;
constexpr int64_t kDragShortestStepMs = 4;
constexpr int64_t kScrollSettleMs = 40;  // after the move that precedes a scroll

// Posts the modifier mask when there is one.
void pressModifiers(Bridge& b, uint64_t mask) {
  if (mask) postModifiers(b, mask);
}

// Releases the modifiers pressed by pressModifiers.
void releaseModifiers(Bridge& b, uint64_t mask) {
  if (mask) postModifiers(b, 0);
}

// The eased share of the way after fraction t of a drag (quadratic in and out).
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2; }

// The point at eased share e of the way from a to b; exactly b at the end.
Point along(Point a, Point b, double e) {
  if (e == 1) return b;
  return {a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e};
}

json ok() { return json{{"ok", true}}; }

}  // namespace

json click(Bridge& b, double x, double y, const std::string& button, int64_t count,
           const std::vector<std::string>& mods, int64_t holdMs) {
  requireFinite(x, "x");
  requireFinite(y, "y");
  ButtonTypes bt = buttonTypes(button);
  uint64_t m = modFlags(mods);
  int64_t n = std::clamp<int64_t>(count, 1, kClickMaxCount);
  int64_t pressMs = holdMs > kClickShortestPressMs ? capDuration(holdMs) : kClickShortestPressMs;
  pressModifiers(b, m);
  move(b, x, y);
  waitMs(b, kClickSettleMs);
  for (int64_t i = 1; i <= n; ++i) {
    post(b, buttonEvent(b, bt.down, {x, y}, bt.button, m, i));
    waitMs(b, pressMs);
    post(b, buttonEvent(b, bt.up, {x, y}, bt.button, m, i));
    waitMs(b, kClickReleaseMs);
  }
  releaseModifiers(b, m);
  return ok();
}

json hold(Bridge& b, double x, double y, int64_t ms, const std::string& button, const std::vector<std::string>& mods) {
  requireFinite(x, "x");
  requireFinite(y, "y");
  ButtonTypes bt = buttonTypes(button);
  uint64_t m = modFlags(mods);
  int64_t pressMs = ms > kHoldShortestPressMs ? capDuration(ms) : kHoldShortestPressMs;
  pressModifiers(b, m);
  move(b, x, y);
  waitMs(b, kHoldSettleMs);
  post(b, buttonEvent(b, bt.down, {x, y}, bt.button, m, 1));
  waitMs(b, pressMs);
  post(b, buttonEvent(b, bt.up, {x, y}, bt.button, m, 1));
  releaseModifiers(b, m);
  return ok();
}

json drag(Bridge& b, Point from, Point to, const std::string& button, const std::vector<std::string>& mods,
          int64_t ms) {
  requireFinite(from.x, "x");
  requireFinite(from.y, "y");
  // The steps lie between the two points; their distance must be finite too.
  requireFinite(to.x - from.x, "x2");
  requireFinite(to.y - from.y, "y2");
  ButtonTypes bt = buttonTypes(button);
  uint64_t m = modFlags(mods);
  ms = capDuration(ms);
  int64_t steps = std::clamp(ms / kDragStepMs, kDragFewestSteps, kDragMostSteps);
  int64_t stepMs = std::max(ms / steps, kDragShortestStepMs);
  pressModifiers(b, m);
  move(b, from.x, from.y);
  waitMs(b, kDragSettleMs);
  post(b, buttonEvent(b, bt.down, from, bt.button, m, 1));
  waitMs(b, kDragPressMs);
  for (int64_t i = 1; i <= steps; ++i) {
    double t = static_cast<double>(i) / static_cast<double>(steps);
    post(b, buttonEvent(b, bt.dragged, along(from, to, easeInOut(t)), bt.button, m, 1));
    waitMs(b, stepMs);
  }
  waitMs(b, kDragBeforeReleaseMs);
  post(b, buttonEvent(b, bt.up, to, bt.button, m, 1));
  releaseModifiers(b, m);
  return ok();
}

json scroll(Bridge& b, int32_t dx, int32_t dy, std::optional<double> x, std::optional<double> y) {
  bool moveFirst = x && y;
  if (moveFirst) {
    requireFinite(*x, "x");
    requireFinite(*y, "y");
    move(b, *x, *y);
    waitMs(b, kScrollSettleMs);
  }
  // A wheel event is created where the pointer is; in background mode `post`
  // places it at the target's point.
  Event e = mouseEvent(b, kCGEventScrollWheel, b.platform.events.pointerLocation(), kCGMouseButtonLeft);
  e.scrollUnits = kCGScrollEventUnitPixel;
  e.wheelCount = 2;
  e.wheel1 = dy;
  e.wheel2 = dx;
  post(b, e);
  return ok();
}

}  // namespace db
