// What the accessibility backend needs from the X server and the EWMH
// window manager, on top of the X11 window helpers: the managed windows of a
// process with their visible frames and states, the active window,
// activation, placement, and an Escape key press for closing menus.
#pragma once

#include "platform/x11/x11_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/x11/x11_windows.h"

namespace db::atspi {

// One managed client window and its states.
struct XClient {
  x11::ClientWindow window;
  unsigned long id = 0;
  int32_t pid = 0;
  std::string title;
  bool dialog = false;      // a dialog window (by type, or transient for another)
  bool modal = false;       // _NET_WM_STATE_MODAL
  bool fullScreen = false;  // _NET_WM_STATE_FULLSCREEN
  bool hidden = false;      // minimised
  // The visible window: what toolkits report through AT-SPI as the
  // window's extents, and what the window list gives as its bounds.
  Rect frame() const { return window.outer(); }
};

// True when a window's AT-SPI extents are this client, within 2 pixels: its
// visible frame (GTK3 reports that) or its client rectangle (Qt reports the
// window without the window manager's decorations).
bool sameWindow(const XClient& c, const Rect& extents);

// Access to the desktop's windows for the accessibility backend: the X
// server and its EWMH window manager here; a compositor overrides it (see
// platform/wayland/sway_desk.h).
class XDesk {
 public:
  explicit XDesk(Display* dpy) : dpy_(dpy) {}
  virtual ~XDesk() = default;
  // The managed clients of pid, topmost first.
  virtual std::vector<XClient> clients(int32_t pid);
  // One managed client, or nullopt when it is gone.
  virtual std::optional<XClient> client(unsigned long id);
  // The window manager's active window (0: none).
  virtual unsigned long activeWindow();
  // Asks the window manager to activate (raise, focus, unminimise) a window.
  virtual void activate(unsigned long id);
  // Moves and sizes a client so that its visible frame takes the given
  // origin and/or size.
  virtual void setFrame(unsigned long id, std::optional<Point> origin, std::optional<Size> size);
  // Presses and releases Escape (closes the open menu that holds the grab).
  virtual void pressEscape();
  // The root window's rectangle (all screens); empty without a display.
  virtual Rect rootArea();
  // The accessibility bus address published on the root window, or empty.
  virtual std::string accessibilityBusAddress();
  // True when no toolkit knows where its windows are on this desktop: every
  // position it reports is relative to its window, whose origin comes from
  // here (a Wayland compositor). On X, only some toolkits do (GTK 4).
  virtual bool placesByWindow() const { return false; }
  // Drops what it remembered of the desktop: a new request begins, or an
  // action may have changed the windows.
  virtual void forget() {}

 private:
  std::optional<XClient> withStates(const x11::ClientWindow& w);
  Display* dpy_;
};

}  // namespace db::atspi
