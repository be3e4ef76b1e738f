#include "windows/activation.h"

#include <cmath>

#include "ax/readers.h"
#include "ax/root_window.h"
#include "core/failure.h"
#include "windows/window_queries.h"

namespace db {

namespace {

// A read-back origin closer than this to the requested one, per axis, counts as placed.
constexpr double kPlacedTolerance = 8;
// Pause before the second attempt to place the window.
constexpr double kRetryPause = 0.15;

// Turns the application's enhanced user interface off for the life of the
// object when it was on, and back on when the object goes. Applications with
// it on animate or resist moves and resizes.
class EnhancedUIOff {
 public:
  EnhancedUIOff(Bridge& b, Element app) : b_(b), app_(std::move(app)) {
    if (boolAttr(b_, app_, "AXEnhancedUserInterface") != true) return;
    b_.platform.ax.setAttributeValue(app_, "AXEnhancedUserInterface", Value{false});
    restore_ = true;
  }
  ~EnhancedUIOff() {
    if (restore_) b_.platform.ax.setAttributeValue(app_, "AXEnhancedUserInterface", Value{true});
  }
  EnhancedUIOff(const EnhancedUIOff&) = delete;
  EnhancedUIOff& operator=(const EnhancedUIOff&) = delete;

 private:
  Bridge& b_;
  Element app_;
  bool restore_ = false;
};

// Size, then position, then size again: the first size keeps the window from
// being clamped at its old size on the new screen, the second undoes a size
// the system clamped while the window was still at its old position.
void applyFrame(Bridge& b, const Element& window, double x, double y, double w, double h) {
  b.platform.ax.setAttributeValue(window, "AXSize", Value{Size{w, h}});
  b.platform.ax.setAttributeValue(window, "AXPosition", Value{Point{x, y}});
  b.platform.ax.setAttributeValue(window, "AXSize", Value{Size{w, h}});
}

// Whether the window's origin is within 8 points of (x, y) on both axes.
bool placed(const std::optional<Rect>& f, double x, double y) {
  return f && std::fabs(f->minX() - x) < kPlacedTolerance && std::fabs(f->minY() - y) < kPlacedTolerance;
}

}  // namespace

json activate(Bridge& b, int32_t pid, std::optional<uint32_t> windowId) {
  auto app = b.platform.workspace.runningApplication(pid);
  if (!app || app->terminated) throw Failure("That app isn't running.");
  refuseIfBlocked(b, pid, windowId);
  if (app->hidden) b.platform.workspace.unhide(pid);
  b.platform.workspace.activate(pid, kActivateAllWindows);
  if (!windowId) return json{{"ok", true}};
  Element window = rootWindow(b, pid, windowId);
  b.platform.ax.performAction(window, "AXRaise");
  b.platform.ax.setAttributeValue(window, "AXMain", Value{true});
  return json{{"ok", true}, {"windowId", *windowId}};
}

json setFrame(Bridge& b, int32_t pid, std::optional<uint32_t> windowId, const Rect& to) {
  auto [x, y, w, h] = to;
  Element window = rootWindow(b, pid, windowId);
  EnhancedUIOff enhancedOff(b, appElement(b, pid));
  applyFrame(b, window, x, y, w, h);
  if (!placed(frame(b, window), x, y)) {
    b.platform.clock.sleep(kRetryPause);
    applyFrame(b, window, x, y, w, h);
  }
  Rect f = frame(b, window).value_or(Rect{});
  return json{{"ok", true}, {"x", f.minX()}, {"y", f.minY()}, {"w", f.width()}, {"h", f.height()}};
}

}  // namespace db
