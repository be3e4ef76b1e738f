// Reads about many windows at once over the XCB side of an Xlib connection:
// each function sends all of its requests before it reads the first reply,
// so it costs one round trip to the X server however many windows it reads.
// Windows that vanish meanwhile read as empty; nothing is reported as an
// error.
#pragma once

#include "platform/x11/x11_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db::x11 {

// One window property as read: type None when absent or unreadable.
struct Property {
  Atom type = 0;
  int format = 0;
  std::string bytes;
  // The 32-bit values when the property has the given type and format 32.
  std::vector<uint32_t> values(Atom wanted) const;
  // The text of an 8-bit property: UTF8_STRING as it is, STRING (Latin-1)
  // converted to UTF-8; nullopt when absent or not 8-bit.
  std::optional<std::string> text() const;
};

// A window's attributes and geometry (position relative to its parent).
struct WindowState {
  bool exists = false;
  bool overrideRedirect = false;
  bool viewable = false;
  bool inputOnly = false;
  int x = 0, y = 0, width = 0, height = 0;
};

// The children of a window, bottom to top; empty when it is gone.
std::vector<Window> childrenOf(Display* dpy, Window w);

// The attributes and geometry of each window.
std::vector<WindowState> windowStates(Display* dpy, const std::vector<Window>& ws);

// props[j] of each window: out[i][j] belongs to ws[i].
std::vector<std::vector<Property>> properties(Display* dpy, const std::vector<Window>& ws,
                                              const std::vector<Atom>& props);

// The root coordinates of each window's top-left corner (border excluded).
std::vector<std::optional<std::pair<int, int>>> rootOrigins(Display* dpy, const std::vector<Window>& ws);

// The process of the client that created each window, by the X-Resource
// extension (version 1.2 and later); nullopt where it cannot tell.
std::vector<std::optional<int32_t>> resourcePids(Display* dpy, const std::vector<Window>& ws);

// The child of the root that holds each window (None when it is gone): one
// round trip per level of nesting.
std::vector<Window> topLevelsOf(Display* dpy, const std::vector<Window>& ws);

}  // namespace db::x11
