// The window server of the Linux desktop: the X11 window list and the
// screen-recording permission (whether the display's pixels can be read).
#pragma once

#include "platform/x11/x11_types.h"

#include "platform/window_server.h"

#include <atomic>
#include <memory>

namespace db {

class LinuxWindowServer : public WindowServer {
 public:
  // readable: shared with the capture service, which clears it when the
  // server refuses a grab.
  LinuxWindowServer(Display* dpy, std::shared_ptr<std::atomic<bool>> readable)
      : dpy_(dpy), readable_(std::move(readable)) {}
  nlohmann::json copyWindowInfo(uint32_t options, uint32_t window) override;
  // Asks the server until it answers yes; from then on the grabs tell (a
  // refused grab makes the next call ask again).
  bool preflightScreenCaptureAccess() override;
  void requestScreenCaptureAccess() override {}

 private:
  Display* dpy_;
  std::shared_ptr<std::atomic<bool>> readable_;  // the display was readable when last seen
};

// True when one pixel of the root window of dpy can be read.
bool displayReadable(Display* dpy);

}  // namespace db
