// One Linux desktop session (X11, or sway on Wayland) and the choice of it
// from the environment the session sets.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace db {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The platform bundle of this desktop.
  virtual Platform platform() = 0;
  // The refusal of every desktop command once the desktop has gone; nullopt before.
  virtual std::optional<std::string> goneMessage() = 0;
};

// Which desktop the environment names: sway when WAYLAND_DISPLAY and SWAYSOCK
// are both set, else X11 (whose services answer empty without DISPLAY).
enum class DesktopKind { X11, Sway };
DesktopKind desktopKindOf(const char* waylandDisplay, const char* swaySock);

// The desktop of this process's environment.
std::unique_ptr<Desktop> openDesktop();

}  // namespace db
