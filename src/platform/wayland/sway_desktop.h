// The sway desktop: every platform service over sway's IPC ($SWAYSOCK) and
// the Wayland display ($WAYLAND_DISPLAY), assembled into the platform bundle.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/desktop.h"
#include "platform/wayland/sway_ipc.h"

namespace db {

class SwayDesktop : public Desktop {
 public:
  // Uses the sway instance named by $SWAYSOCK; without an answer, every
  // service answers empty.
  SwayDesktop();
  ~SwayDesktop() override;
  Platform platform() override;
  std::optional<std::string> goneMessage() override;

 private:
  sway::Ipc ipc_;
  bool answered_ = false;  // sway answered at start
  std::unique_ptr<Accessibility> ax_;
  std::unique_ptr<WindowServer> windows_;
  std::unique_ptr<EventSystem> events_;
  std::unique_ptr<Workspace> workspace_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<ScreenCapture> capture_;
  std::unique_ptr<TextRecognition> text_;
};

}  // namespace db
