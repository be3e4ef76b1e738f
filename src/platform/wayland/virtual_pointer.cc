/*
 * Drives the compositor's cursor through a virtual pointer device of its own. Each motion, button
 * change or wheel turn is queued as a request, then commit() closes it as one frame and waits for
 * the compositor, so actions take effect in call order. Without the manager global no device
 * exists and the calls do nothing.
 */
#include "platform/wayland/virtual_pointer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <wayland-client.h>

#include "platform/common/monotonic.h"
#include "platform/wayland/wayland_connection.h"

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace db::wl {

namespace {

// The distance of one wheel step, as libinput reports a mouse wheel's click.
constexpr double kWheelStepDistance = 15;

}  // namespace

struct VirtualPointer::State {
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  Connection connection;  // declared last: it goes after the objects bound on it

  // The callback runs while connection is constructed, after the null initializers of the members
  // declared above it; the body can then test manager.
  State()
      : connection([this](wl_registry* reg, uint32_t name, std::string_view iface, uint32_t version) {
          if (iface == zwlr_virtual_pointer_manager_v1_interface.name)
            manager = bindGlobal<zwlr_virtual_pointer_manager_v1>(reg, name, zwlr_virtual_pointer_manager_v1_interface,
                                                                  version, 1);
        }) {
    // The null seat leaves the choice of seat to the compositor.
    if (manager) pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr);
    connection.roundtrip();
  }

  ~State() {
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    if (manager) zwlr_virtual_pointer_manager_v1_destroy(manager);
  }
};

VirtualPointer::VirtualPointer() : s_(std::make_unique<State>()) {}

VirtualPointer::~VirtualPointer() {
  if (!available()) return;
  // Iterates over a copy because button() erases from down_.
  for (uint32_t code : std::set<uint32_t>(down_)) button(code, false);
}

bool VirtualPointer::available() const { return s_->pointer != nullptr; }

// The events sent since the last frame take effect together; callers must have checked
// available(), as the pointer is used unchecked.
void VirtualPointer::commit() {
  zwlr_virtual_pointer_v1_frame(s_->pointer);
  s_->connection.roundtrip();
}

void VirtualPointer::moveTo(Point p, const Rect& layout) {
  // An extent of at least 1 also keeps w - 1 and h - 1 below from wrapping around.
  if (!available() || layout.width() < 1 || layout.height() < 1) return;
  // Absolute motion is a fraction of the extent: the layout's bounding box.
  uint32_t w = uint32_t(std::lround(layout.width())), h = uint32_t(std::lround(layout.height()));
  // Positions become offsets from the layout's corner, held inside its last pixel: with minX -800
  // and width 1600, x = -800 gives 0 and x = 900 gives 1700, clamped to 1599.
  double x = std::clamp(p.x - layout.minX(), 0.0, double(w - 1)),
         y = std::clamp(p.y - layout.minY(), 0.0, double(h - 1));
  zwlr_virtual_pointer_v1_motion_absolute(s_->pointer, monotonicMs(), uint32_t(std::lround(x)),
                                          uint32_t(std::lround(y)), w, h);
  commit();
}

void VirtualPointer::button(uint32_t code, bool down) {
  if (!available()) return;
  // Repeats are dropped, so the compositor sees presses and releases of a button strictly in turn.
  if (down == (down_.count(code) > 0)) return;
  zwlr_virtual_pointer_v1_button(s_->pointer, monotonicMs(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  if (down)
    down_.insert(code);
  else
    down_.erase(code);
  commit();
}

void VirtualPointer::wheel(bool horizontal, int steps) {
  if (!available() || steps == 0) return;
  uint32_t axis = horizontal ? WL_POINTER_AXIS_HORIZONTAL_SCROLL : WL_POINTER_AXIS_VERTICAL_SCROLL;
  zwlr_virtual_pointer_v1_axis_source(s_->pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
  // Carries both the distance and the step count, with the same sign: 2 steps give 30, -1 step
  // gives -15. The source sent before it belongs to the same frame.
  zwlr_virtual_pointer_v1_axis_discrete(s_->pointer, monotonicMs(), axis,
                                        wl_fixed_from_double(steps * kWheelStepDistance), steps);
  commit();
}

}  // namespace db::wl
