// The window list of an X11 desktop with an EWMH window manager, in the shape
// of the window server's list: managed clients and override-redirect windows
// (open menus, pop-ups, tooltips), frontmost first.
#pragma once

#include "platform/x11/x11_types.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"

namespace db::x11 {

// One window of the list, as read from the server.
struct ListedWindow {
  Window id = 0;        // the client window (managed) or the window itself (override-redirect)
  Window topLevel = 0;  // the child of the root that shows it (the frame of a client)
  std::optional<int32_t> pid;
  Rect bounds;  // the visible window in root coordinates
  std::optional<std::string> title;
  double alpha = 1;
  bool onScreen = false;
  bool desktop = false;  // a desktop window (type DESKTOP)
  int layer = 0;
};

// The window layers of the backend: ordinary windows 0, raised levels above.
constexpr int kLayerNormal = 0;
constexpr int kLayerKeptAbove = 3;
constexpr int kLayerDock = 20;
constexpr int kLayerMenu = 101;
constexpr int kLayerTooltip = 102;

// The layer of a window type ("NORMAL", "DOCK", ...) and keep-above state.
int layerOf(const std::string& type, bool overrideRedirect, bool keptAbove);

// The top-level windows in the server's stacking order, frontmost first:
// viewable or not, desktop windows included.
std::vector<ListedWindow> listWindows(Display* dpy);

// The properties the list reads, of the root window and of listed windows:
// a change of any other property leaves the list as it is.
std::vector<Atom> listedProperties(Display* dpy);

// One window by its number (a client or an override-redirect window).
std::optional<ListedWindow> describeWindow(Display* dpy, Window w);

// The window-list entry of a window (keys as the window server names them).
nlohmann::json entryOf(const ListedWindow& w);

}  // namespace db::x11
