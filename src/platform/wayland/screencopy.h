// Reading the screen of a wlroots compositor: zwlr_screencopy_manager_v1
// copies a region of an output into a wl_shm buffer of ours (a memfd). The
// outputs' places in the layout come from xdg-output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"

namespace db::wl {

class Screencopy {
 public:
  // Connects to the display of $WAYLAND_DISPLAY; available() tells whether
  // it answered and offers screencopy.
  Screencopy();
  ~Screencopy();
  Screencopy(const Screencopy&) = delete;
  Screencopy& operator=(const Screencopy&) = delete;
  bool available() const;
  // The rectangle r of the layout (clipped to the outputs; what no output
  // shows stays transparent black), with the pointer drawn in when asked.
  // Throws std::runtime_error when the compositor fails the copy.
  Image grab(const Rect& r, bool withPointer);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace db::wl
