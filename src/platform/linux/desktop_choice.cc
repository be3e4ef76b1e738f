/*
 * Picks the desktop from two environment variables and creates its object, with X11 as the
 * fallback whenever either variable is missing.
 */
#include <cstdlib>

#include "platform/linux/desktop.h"
#include "platform/wayland/sway_desktop.h"
#include "platform/x11/linux_desktop.h"

namespace db {

DesktopKind desktopKindOf(const char* waylandDisplay, const char* swaySock) {
  // An empty variable counts as unset, just like a null one.
  auto set = [](const char* v) { return v && *v; };
  return set(waylandDisplay) && set(swaySock) ? DesktopKind::Sway : DesktopKind::X11;
}

std::unique_ptr<Desktop> openDesktop() {
  if (desktopKindOf(std::getenv("WAYLAND_DISPLAY"), std::getenv("SWAYSOCK")) == DesktopKind::Sway)
    return std::make_unique<SwayDesktop>();
  return std::make_unique<LinuxDesktop>();
}

}  // namespace db
