#include "platform/linux/linux_events.h"

#include <X11/Xlib.h>

namespace db {

class KeyTyper {};

LinuxEvents::LinuxEvents(Display* dpy) : dpy_(dpy) {}
LinuxEvents::~LinuxEvents() = default;

Point LinuxEvents::pointerLocation() {
  if (!dpy_) return {};
  Window root = None, child = None;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return Point{double(rx), double(ry)};
}

void LinuxEvents::post(const Event&) {}
void LinuxEvents::postToPid(int32_t, const Event&) {}

}  // namespace db
