#include "platform/x11/linux_window_server.h"

#include "platform/x11/window_list.h"
#include "platform/x11/x11_props.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace db {

nlohmann::json LinuxWindowServer::copyWindowInfo(uint32_t options, uint32_t window) {
  nlohmann::json out = nlohmann::json::array();
  if (!dpy_) return out;
  if (options & kCGWindowListOptionIncludingWindow) {
    if (auto w = x11::describeWindow(dpy_, window)) out.push_back(x11::entryOf(*w));
    return out;
  }
  for (const auto& w : x11::listWindows(dpy_)) {
    if ((options & kCGWindowListOptionOnScreenOnly) && !w.onScreen) continue;
    if ((options & kCGWindowListExcludeDesktopElements) && w.desktop) continue;
    out.push_back(x11::entryOf(w));
  }
  return out;
}

bool LinuxWindowServer::preflightScreenCaptureAccess() {
  // A connection's right to read the screen is set when it is made, so one
  // answer holds; the pixel of a fresh check each time was 1% of a display
  // capture's CPU and a round trip.
  if (readable_->load(std::memory_order_relaxed)) return true;
  bool readable = displayReadable(dpy_);
  readable_->store(readable, std::memory_order_relaxed);
  return readable;
}

bool displayReadable(Display* dpy) {
  if (!dpy) return false;
  // GetImage has a reply: a refusal comes back in its place and gives no
  // image, so one round trip tells.
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (img) XDestroyImage(img);
  return img != nullptr;
}

}  // namespace db
