// The window server of the Linux desktop: the X11 window list and the
// screen-recording permission (whether the display's pixels can be read).
#pragma once

#include "platform/x11/x11_types.h"

#include "platform/window_server.h"

namespace db {

class LinuxWindowServer : public WindowServer {
 public:
  explicit LinuxWindowServer(Display* dpy) : dpy_(dpy) {}
  nlohmann::json copyWindowInfo(uint32_t options, uint32_t window) override;
  bool preflightScreenCaptureAccess() override;
  void requestScreenCaptureAccess() override {}

 private:
  Display* dpy_;
};

// True when one pixel of the root window of dpy can be read.
bool displayReadable(Display* dpy);

}  // namespace db
