// The Linux desktop: every platform service over one X11 display with an
// EWMH window manager, assembled into the platform bundle.
#pragma once

#include "platform/x11/x11_types.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/desktop.h"
#include "platform/platform.h"

namespace db {

class LinuxDesktop : public Desktop {
 public:
  // Opens the default display; without one, every service answers empty.
  LinuxDesktop();
  ~LinuxDesktop() override;
  LinuxDesktop(const LinuxDesktop&) = delete;
  LinuxDesktop& operator=(const LinuxDesktop&) = delete;
  // The platform bundle of this desktop.
  Platform platform() override;
  // The request thread's X connection (null without a display).
  Display* display() const { return dpy_; }
  // True once the X server of an open display has gone: checks the request
  // connection for a hang-up without blocking. False without a display.
  bool gone();
  // The refusal of every desktop command once gone(); nullopt before.
  std::optional<std::string> goneMessage() override;

 private:
  Display* dpy_ = nullptr;
  std::unique_ptr<Accessibility> ax_;
  std::unique_ptr<WindowServer> windows_;
  std::unique_ptr<EventSystem> events_;
  std::unique_ptr<Workspace> workspace_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<ScreenCapture> capture_;
  std::unique_ptr<TextRecognition> text_;
};

}  // namespace db
