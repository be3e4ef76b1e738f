// The workspace of the Linux desktop: the processes that own managed
// windows, the active window's owner, activation through the window manager,
// and the monitors of XRandR.
#pragma once

#include "platform/x11/x11_types.h"

#include "platform/linux/processes.h"
#include "platform/workspace.h"

#include <functional>
#include <optional>
#include <vector>

namespace db {

class LinuxWorkspace : public Workspace {
 public:
  explicit LinuxWorkspace(Display* dpy) : dpy_(dpy) {}
  std::optional<int32_t> frontmostApplication() override;
  std::vector<RunningApp> runningApplications() override;
  std::optional<RunningApp> runningApplication(int32_t pid) override;
  void unhide(int32_t pid) override;
  void activate(int32_t pid, unsigned options) override;
  std::vector<Screen> screens() override;
  std::optional<Rect> mainScreen() override;
  Rect mainDisplayBounds() override;
  // Where the monitors are known without asking the server (the capture
  // connection keeps them from its events); nullopt from it, or none set:
  // asked on this connection.
  void useKnownMonitors(std::function<std::optional<std::vector<Screen>>()> known) { known_ = std::move(known); }

 private:
  std::vector<Screen> currentMonitors();
  Display* dpy_;
  std::function<std::optional<std::vector<Screen>>()> known_;
};

// The monitors of XRandR, the primary first; one monitor of the whole
// screen when XRandR is missing; none without a display.
std::vector<Screen> monitors(Display* dpy);

}  // namespace db
