/*
 * Builds the platform services, most of them over one shared sway connection, and hands them out
 * as a bundle. The constructor asks sway for its version once and keeps whether it answered;
 * goneMessage() asks again later, which tells a session that ended from one that was never there.
 */
#include "platform/wayland/sway_desktop.h"

#include <cstdlib>

#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/text_service.h"
#include "platform/wayland/sway_desk.h"
#include "platform/wayland/sway_window_server.h"
#include "platform/wayland/sway_workspace.h"
#include "platform/wayland/wayland_capture.h"
#include "platform/wayland/wayland_events.h"
#include "platform/x11/linux_clock.h"

namespace db {

namespace {

std::string swaySocket() {
  const char* p = std::getenv("SWAYSOCK");
  // An unset variable has to become an empty path, since a string must not be built from a null
  // pointer; Ipc never connects on an empty path.
  return p ? p : "";
}

}  // namespace

SwayDesktop::SwayDesktop() : ipc_(swaySocket()) {
  answered_ = ipc_.request(sway::kGetVersion).has_value();
  ax_ = std::make_unique<atspi::AtspiAccessibility>(std::make_unique<atspi::SwayDesk>(ipc_));
  capture_ = std::make_unique<WaylandCapture>(swaySocket());
  // The lambda reads capture_ whenever it is called, so capture_ has to outlive windows_.
  windows_ = std::make_unique<SwayWindowServer>(ipc_, [this] { return capture_->available(); });
  events_ = std::make_unique<WaylandEvents>(ipc_);
  workspace_ = std::make_unique<SwayWorkspace>(ipc_);
  clock_ = std::make_unique<LinuxClock>(nullptr);
  text_ = makeTextService();
}

SwayDesktop::~SwayDesktop() {
  // The services go in the reverse order of their construction, so windows_ is gone before
  // capture_. The connection they share is a member and is destroyed after this body.
  text_.reset();
  clock_.reset();
  workspace_.reset();
  events_.reset();
  windows_.reset();
  capture_.reset();
  ax_.reset();
}

Platform SwayDesktop::platform() {
  return Platform{*ax_, *windows_, *events_, *workspace_, *clock_, *capture_, *text_};
}

std::optional<std::string> SwayDesktop::goneMessage() {
  if (!answered_ || ipc_.request(sway::kGetVersion)) return std::nullopt;
  return "The sway session is gone: nothing on the desktop can be seen or used any more.";
}

}  // namespace db
