// A pointer device of our own on a wlroots compositor
// (zwlr_virtual_pointer_manager_v1): absolute motion in layout coordinates,
// buttons and wheel steps. The compositor sends what it does to the surface
// under its cursor, as it would a real mouse's.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "platform/geometry.h"

namespace db::wl {

class VirtualPointer {
 public:
  // Connects to the display of $WAYLAND_DISPLAY; available() tells whether
  // the compositor gave a virtual pointer.
  VirtualPointer();
  // Releases every button still down.
  ~VirtualPointer();
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;
  bool available() const;
  // Moves to p (layout coordinates) inside layout, the outputs' bounding box.
  void moveTo(Point p, const Rect& layout);
  // Presses or releases a button (Linux input codes: BTN_LEFT...).
  void button(uint32_t code, bool down);
  // Turns the wheel by steps (positive: towards the user, content moves up)
  // on the vertical or horizontal axis.
  void wheel(bool horizontal, int steps);

 private:
  // Ends the event frame and waits until the compositor has handled it.
  void commit();
  struct State;
  std::unique_ptr<State> s_;
  std::set<uint32_t> down_;
};

}  // namespace db::wl
