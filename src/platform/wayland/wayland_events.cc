#include "platform/wayland/wayland_events.h"

#include <algorithm>
#include <cmath>

#include "platform/wayland/sway_tree.h"

namespace db {

namespace {

constexpr uint32_t kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112, kBtnSide = 0x113;
// Pixels of scrolling per wheel step, as on X11.
constexpr double kScrollPixelsPerStep = 40;
constexpr uint64_t kModifierMask = kCGEventFlagMaskShift | kCGEventFlagMaskControl | kCGEventFlagMaskAlternate |
                                   kCGEventFlagMaskCommand | kCGEventFlagMaskSecondaryFn;

bool isKeyEvent(const Event& e) {
  return e.type == kCGEventKeyDown || e.type == kCGEventKeyUp || e.type == kCGEventFlagsChanged;
}

bool isPress(int type) {
  return type == kCGEventLeftMouseDown || type == kCGEventRightMouseDown || type == kCGEventOtherMouseDown;
}

bool isRelease(int type) {
  return type == kCGEventLeftMouseUp || type == kCGEventRightMouseUp || type == kCGEventOtherMouseUp;
}

// Wheel steps of a scroll amount: pixels in steps of 40 (at least one), lines as they are.
int wheelSteps(const Event& e, int32_t amount) {
  if (amount == 0) return 0;
  if (e.scrollUnits == kCGScrollEventUnitLine) return std::clamp(amount, -1000, 1000);
  long steps = std::lround(double(amount) / kScrollPixelsPerStep);
  if (steps == 0) steps = amount > 0 ? 1 : -1;
  return int(std::clamp(steps, -1000L, 1000L));
}

}  // namespace

std::optional<std::string> waylandRefusal(const Event& e, bool pointerAvailable) {
  if (isKeyEvent(e)) return kNoKeyboard;
  if (e.flags & kModifierMask) return kNoKeyboard;  // modifiers are keys held down
  if (!pointerAvailable) return kNoPointer;
  return std::nullopt;
}

uint32_t linuxButton(int mouseButton) {
  switch (mouseButton) {
    case kCGMouseButtonLeft: return kBtnLeft;
    case kCGMouseButtonRight: return kBtnRight;
    case kCGMouseButtonCenter: return kBtnMiddle;
    default: return kBtnSide + uint32_t(std::clamp(mouseButton - 3, 0, 4));
  }
}

WaylandEvents::WaylandEvents(sway::Ipc& ipc) : ipc_(ipc), pointer_(std::make_unique<wl::VirtualPointer>()) {}

std::optional<std::string> WaylandEvents::cannotPost(const Event& e) { return waylandRefusal(e, pointer_->available()); }

Rect WaylandEvents::layout() {
  auto outputs = ipc_.request(sway::kGetOutputs);
  if (!outputs) return {};
  auto screens = sway::screensOf(*outputs);
  if (screens.empty()) return {};
  double x0 = screens[0].frame.minX(), y0 = screens[0].frame.minY();
  double x1 = screens[0].frame.maxX(), y1 = screens[0].frame.maxY();
  for (const auto& s : screens) {
    x0 = std::min(x0, s.frame.minX());
    y0 = std::min(y0, s.frame.minY());
    x1 = std::max(x1, s.frame.maxX());
    y1 = std::max(y1, s.frame.maxY());
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

void WaylandEvents::post(const Event& e) {
  if (cannotPost(e)) return;
  if (e.type == kCGEventScrollWheel) {
    // Positive amounts scroll up (content moves down): the wheel turns away from the user.
    pointer_->wheel(false, -wheelSteps(e, e.wheel1));
    if (e.wheelCount >= 2) pointer_->wheel(true, -wheelSteps(e, e.wheel2));
    return;
  }
  pointer_->moveTo(e.location, layout());
  location_ = e.location;
  if (isPress(e.type)) pointer_->button(linuxButton(e.mouseButton), true);
  if (isRelease(e.type)) pointer_->button(linuxButton(e.mouseButton), false);
}

}  // namespace db
