// X11 window helpers of the Linux backend: managed client windows of the
// EWMH window manager, their owners, titles, rectangles and frame extents,
// and the window manager requests for activation and placement. Used by the
// window server and workspace services and by the accessibility service.
#pragma once

#include "platform/x11/x11_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace db::x11 {

// Widths of the four borders of a frame property (left, right, top, bottom).
struct Extents {
  long left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Extents&) const = default;
};

// One managed client window with what the backend reads about it.
struct ClientWindow {
  Window id = 0;
  std::optional<int32_t> pid;
  Rect client;        // the client window's rectangle in root coordinates
  std::string title;  // _NET_WM_NAME, else WM_NAME; empty when neither
  Extents frame;      // _NET_FRAME_EXTENTS: the window manager's decorations
  Extents gtkFrame;   // _GTK_FRAME_EXTENTS: client-side shadows inside the client
  // The visible window: the client grown by the decorations and shrunk by
  // the client-side shadows. This is the window's frame everywhere in the
  // backend (window list, capture, accessibility window frames).
  Rect outer() const;
};

// The managed client windows, bottom to top (_NET_CLIENT_LIST_STACKING, else
// _NET_CLIENT_LIST).
std::vector<Window> managedClients(Display* dpy);

// True when the server's X-Resource extension tells the process of a
// client (version 1.2 and later). Asked once per process.
bool clientPidsAvailable(Display* dpy);

// The process that owns a window: the X-Resource client id, else _NET_WM_PID.
std::optional<int32_t> windowPid(Display* dpy, Window w);

// A window's rectangle in root coordinates (border excluded).
std::optional<Rect> rootRect(Display* dpy, Window w);

// _NET_WM_NAME, else WM_NAME.
std::optional<std::string> windowTitle(Display* dpy, Window w);

// _NET_FRAME_EXTENTS and _GTK_FRAME_EXTENTS (zero when absent).
Extents frameExtents(Display* dpy, Window w);
Extents gtkFrameExtents(Display* dpy, Window w);

// Everything above about one client window; nullopt when it is gone.
std::optional<ClientWindow> describeClient(Display* dpy, Window w);

// The managed client windows of a process, topmost first.
std::vector<ClientWindow> clientWindowsOfPid(Display* dpy, int32_t pid);

// The client rectangle that gives a window the outer frame `outer`.
Rect clientRectFor(const ClientWindow& w, const Rect& outer);

// _NET_ACTIVE_WINDOW on the root; 0 when unset.
Window activeWindow(Display* dpy);

// The desktop of a window that lies on another desktop than the current
// one (_NET_WM_DESKTOP, _NET_CURRENT_DESKTOP); nullopt when it is on the
// current one, on all of them, or the window manager keeps no desktops.
std::optional<long> otherDesktopOf(Display* dpy, Window w);

// Asks the window manager to activate (raise, focus, de-iconify) a window:
// _NET_ACTIVE_WINDOW client message with source indication 2 (a pager),
// after switching to its desktop (_NET_CURRENT_DESKTOP) when it is on another.
void activateWindow(Display* dpy, Window w);

// The parts of a client rectangle that a placement request sets; the
// window manager keeps the others as they are when it handles the request.
struct Placement {
  bool origin = false;
  bool size = false;
};

// Asks the window manager to place a client window at a client rectangle in
// root coordinates: _NET_MOVERESIZE_WINDOW with north-west gravity at the
// frame's corner, giving only the parts in `part`. The window manager may
// round the size to the window's size hints.
void moveResizeWindow(Display* dpy, Window w, const Rect& client, Placement part);

// The client size the window manager grants for a requested one under the
// window's WM_NORMAL_HINTS: whole resize increments above the base size,
// kept within the minimum and maximum sizes.
Size grantedSize(Display* dpy, Window w, Size requested);

// Waits up to `seconds` for a ConfigureNotify on w, which the caller selected
// with StructureNotifyMask. True when one came.
bool awaitConfigureNotify(Display* dpy, Window w, double seconds);

// Window states read from _NET_WM_STATE / WM_STATE.
bool isIconified(Display* dpy, Window w);
// Iconified by the user: window managers also mark the windows of other
// desktops iconic (openbox sets WM_STATE Iconic on them), which is not this.
bool isMinimized(Display* dpy, Window w);
bool isModal(Display* dpy, Window w);
bool isFullscreen(Display* dpy, Window w);
bool isKeptAbove(Display* dpy, Window w);

// The first _NET_WM_WINDOW_TYPE atom's name without its prefix ("NORMAL",
// "DIALOG", "DOCK", "POPUP_MENU"...); "NORMAL" when unset.
std::string windowType(Display* dpy, Window w);

// WM_CLASS: the instance and class names.
std::optional<std::pair<std::string, std::string>> windowClass(Display* dpy, Window w);

// The top-level child of the root that holds w (the window manager's frame
// for a managed client, the window itself for override-redirect windows).
Window topLevelOf(Display* dpy, Window w);

}  // namespace db::x11
