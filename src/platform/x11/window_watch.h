// The window list and monitors of a display, kept from the server's events
// on its own connection: read again only after the server reported a change
// to the root window, a listed window or the monitors, or when a change may
// have gone unreported (a window listed for the first time).
#pragma once

#include "platform/x11/x11_types.h"

#include <set>
#include <vector>

#include "platform/workspace.h"
#include "platform/x11/window_list.h"

namespace db::x11 {

// What a capture needs to know of the desktop.
struct DesktopLayout {
  std::vector<ListedWindow> windows;  // as listWindows gives them
  std::vector<Screen> monitors;       // as monitors() gives them
  int rootWidth = 0, rootHeight = 0, rootDepth = 0;
};

class WindowWatch {
 public:
  // Starts watching the root window of the display. The connection is the
  // caller's and must not be used by anyone else while a call runs.
  explicit WindowWatch(Display* dpy);
  // Handles the events already queued or waiting on the connection, without
  // blocking; marks the layout stale when one of them changes it.
  void takeEvents();
  // The layout as it is now: the server's events up to this moment taken
  // (one round trip), then the layout read again only when stale.
  const DesktopLayout& current();
  // The layout as last read, after the events already queued: one read
  // when stale, no round trip otherwise.
  const DesktopLayout& latest();
  // True when the next current() reads the layout again.
  bool stale() const { return stale_; }

 private:
  void handle(const void* event);
  void read();
  bool watchNew();
  Display* dpy_;
  Window root_;
  int randrEvent_ = -1;
  bool stale_ = true;
  std::set<Atom> listedProps_;
  std::set<Window> watched_;
  DesktopLayout layout_;
};

}  // namespace db::x11
