/*
 * Reads what clients and the window manager publish about windows, and asks the window manager for
 * changes by client messages to the root instead of changing windows itself. describeClient
 * combines the single readers into a ClientWindow, whose outer() gives the visible frame;
 * clientRectFor goes the other way, from a wanted frame to the client rectangle that
 * moveResizeWindow takes. Requests are flushed but not confirmed, so a caller that needs the
 * outcome has to wait, for example with awaitConfigureNotify, or read the window again. Windows
 * may vanish between any two calls, which the readers answer with empty or default values.
 */
#include "platform/x11/x11_windows.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/x11/x11_batch.h"
#include "platform/x11/x11_props.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace db::x11 {

namespace {

// The property lists left, right, top, bottom, the order of the fields of Extents. Fewer than four
// values count as absent.
Extents extentsOf(Display* dpy, Window w, const char* prop) {
  auto v = cardinals(dpy, w, prop);
  if (v.size() < 4) return {};
  return {v[0], v[1], v[2], v[3]};
}

// The event names w but is sent to the root, where the window manager listens. data may hold at
// most five values, the size of data.l; those not given stay zero.
void sendToRoot(Display* dpy, Window w, const char* type, std::initializer_list<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = atom(dpy, type);
  e.xclient.format = 32;
  int i = 0;
  for (long d : data) e.xclient.data.l[i++] = d;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(dpy);
}

}  // namespace

bool clientPidsAvailable(Display* dpy) {
  // -1 means not asked yet; afterwards it holds 0 or 1. The version is asked only when the
  // extension exists: 1.2 and 2.0 pass, 1.1 does not.
  static int usable = -1;
  if (usable < 0) {
    int ev = 0, err = 0, major = 0, minor = 0;
    usable = XResQueryExtension(dpy, &ev, &err) && XResQueryVersion(dpy, &major, &minor) &&
             (major > 1 || (major == 1 && minor >= 2));
  }
  return usable;
}

// A client at (100, 100) of 400 x 300 with frame borders 1, 1, 24, 1 gives (99, 76) and 402 x 325.
// With no frame and client-side shadows of 10 on each side, the offsets turn negative and it gives
// (110, 110) and 380 x 280.
Rect ClientWindow::outer() const {
  double l = frame.left - gtkFrame.left, r = frame.right - gtkFrame.right;
  double t = frame.top - gtkFrame.top, b = frame.bottom - gtkFrame.bottom;
  return Rect{client.x - l, client.y - t, client.w + l + r, client.h + t + b};
}

std::vector<Window> managedClients(Display* dpy) {
  Window root = DefaultRootWindow(dpy);
  auto list = windows(dpy, root, "_NET_CLIENT_LIST_STACKING");
  // The fallback list is in mapping order, so the stacking order is then not known.
  if (list.empty()) list = windows(dpy, root, "_NET_CLIENT_LIST");
  return list;
}

std::optional<int32_t> windowPid(Display* dpy, Window w) {
  // The server's answer comes first because _NET_WM_PID is only what the client wrote about
  // itself. One window in gives one entry out, so [0] exists.
  if (auto pid = resourcePids(dpy, {w})[0]) return pid;
  if (auto pid = cardinal(dpy, w, "_NET_WM_PID"); pid && *pid > 0) return static_cast<int32_t>(*pid);
  return std::nullopt;
}

std::optional<Rect> rootRect(Display* dpy, Window w) {
  XWindowAttributes a{};
  int x = 0, y = 0;
  Window child = None;
  bool failed = ignoringErrors(dpy, [&] {
    if (!XGetWindowAttributes(dpy, w, &a)) return;
    XTranslateCoordinates(dpy, w, a.root, 0, 0, &x, &y, &child);
  });
  // A real window is at least 1 wide, so width 0 means the attributes were never filled in. An
  // error in either request also discards the result, since a half-read rectangle would be wrong.
  if (failed || a.width == 0) return std::nullopt;
  return Rect{double(x), double(y), double(a.width), double(a.height)};
}

std::optional<std::string> windowTitle(Display* dpy, Window w) {
  if (auto t = text(dpy, w, "_NET_WM_NAME")) return t;
  return text(dpy, w, "WM_NAME");
}

Extents frameExtents(Display* dpy, Window w) { return extentsOf(dpy, w, "_NET_FRAME_EXTENTS"); }
Extents gtkFrameExtents(Display* dpy, Window w) { return extentsOf(dpy, w, "_GTK_FRAME_EXTENTS"); }

std::optional<ClientWindow> describeClient(Display* dpy, Window w) {
  // The rectangle decides whether the window still exists. If it vanishes after this, the later
  // reads just leave their fields empty.
  auto rect = rootRect(dpy, w);
  if (!rect) return std::nullopt;
  ClientWindow c;
  c.id = w;
  c.pid = windowPid(dpy, w);
  c.client = *rect;
  c.title = windowTitle(dpy, w).value_or("");
  c.frame = frameExtents(dpy, w);
  c.gtkFrame = gtkFrameExtents(dpy, w);
  return c;
}

std::vector<ClientWindow> clientWindowsOfPid(Display* dpy, int32_t pid) {
  std::vector<ClientWindow> out;
  auto clients = managedClients(dpy);
  // managedClients lists bottom to top, so walking it backwards puts the topmost first.
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
    // A window without a known pid compares unequal to every pid and is skipped.
    if (windowPid(dpy, *it) != pid) continue;
    if (auto c = describeClient(dpy, *it)) out.push_back(*c);
  }
  return out;
}

// The inverse of outer(): with frame borders 1, 1, 24, 1, an outer frame at (99, 76) of 402 x 325
// gives back (100, 100) and 400 x 300. An outer frame smaller than its borders gives a size of
// zero or less, which moveResizeWindow raises to 1.
Rect clientRectFor(const ClientWindow& w, const Rect& outer) {
  double l = w.frame.left - w.gtkFrame.left, r = w.frame.right - w.gtkFrame.right;
  double t = w.frame.top - w.gtkFrame.top, b = w.frame.bottom - w.gtkFrame.bottom;
  return Rect{outer.x + l, outer.y + t, outer.w - l - r, outer.h - t - b};
}

Window activeWindow(Display* dpy) {
  auto v = windows(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
  return v.empty() ? None : v.front();
}

std::optional<long> otherDesktopOf(Display* dpy, Window w) {
  auto desktop = cardinal(dpy, w, "_NET_WM_DESKTOP");
  auto current = cardinal(dpy, DefaultRootWindow(dpy), "_NET_CURRENT_DESKTOP");
  // 0xFFFFFFFF: on every desktop.
  if (!desktop || !current || *desktop == 0xFFFFFFFFL || *desktop == *current) return std::nullopt;
  return desktop;
}

void activateWindow(Display* dpy, Window w) {
  // A window on another desktop stays there when only activated (openbox):
  // switch to its desktop first, as pagers do.
  if (auto desktop = otherDesktopOf(dpy, w))
    sendToRoot(dpy, DefaultRootWindow(dpy), "_NET_CURRENT_DESKTOP", {*desktop, CurrentTime, 0, 0, 0});
  // Messages of one connection arrive in order, so the window manager sees the desktop switch
  // before the activation.
  sendToRoot(dpy, w, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0, 0, 0});
}

void moveResizeWindow(Display* dpy, Window w, const Rect& client, Placement part) {
  // North-west gravity: x and y place the top-left corner of the window
  // manager's frame, which lies the frame extents outside the client. (With
  // static gravity openbox also adds the border the client asked for before
  // it was managed, which xterm sets to 2 pixels.) Bits 8-11 say which of x,
  // y, w, h are given: a move leaves the size to the window manager and a
  // resize the origin, so that requests sent before the window manager has
  // handled the previous one never undo it with a stale value. Bits 12-15
  // carry the source indication (2, a pager).
  Extents e = frameExtents(dpy, w);
  // The gravity fills the low bits, so a move and resize gives 0x2F01, a move alone 0x2301 and a
  // resize alone 0x2C01. The message below carries all four numbers in every case; these bits
  // decide which of them count.
  long given = (part.origin ? 0x3 : 0) | (part.size ? 0xC : 0);
  long flags = NorthWestGravity | (given << 8) | (2 << 12);
  sendToRoot(dpy, w, "_NET_MOVERESIZE_WINDOW",
             {flags, std::lround(client.x) - e.left, std::lround(client.y) - e.top, std::max(1L, std::lround(client.w)),
              std::max(1L, std::lround(client.h))});
}

namespace {

// One dimension of a granted size: base + whole increments, within [min, max].
long grantedLength(long requested, long base, long increment, long min, long max) {
  long n = requested;
  // Rounds down to whole increments: 500 with base 4 and increment 6 gives 4 + 82 * 6 = 496. A
  // length at or below the base is left for the minimum to raise.
  if (increment > 1 && n > base) n = base + (n - base) / increment * increment;
  // Limits apply after the rounding, so a limit itself may be granted even if it is no whole
  // increment. A limit of 0 or less counts as unset, and the maximum wins over a larger minimum.
  if (min > 0) n = std::max(n, min);
  if (max > 0) n = std::min(n, max);
  return std::max(1L, n);
}

}  // namespace

Size grantedSize(Display* dpy, Window w, Size requested) {
  long rw = std::max(1L, std::lround(requested.w)), rh = std::max(1L, std::lround(requested.h));
  XSizeHints hints{};
  long supplied = 0;
  bool have = false;
  ignoringErrors(dpy, [&] { have = XGetWMNormalHints(dpy, w, &hints, &supplied); });
  // Without hints nothing restricts the size, so the request is granted as rounded.
  if (!have) return Size{double(rw), double(rh)};
  long minW = 0, minH = 0, maxW = 0, maxH = 0, baseW = 0, baseH = 0, incW = 1, incH = 1;
  if (hints.flags & PMinSize) minW = hints.min_width, minH = hints.min_height;
  if (hints.flags & PMaxSize) maxW = hints.max_width, maxH = hints.max_height;
  // Without a base size the minimum size stands for it, and the other way round.
  if (hints.flags & PBaseSize)
    baseW = hints.base_width, baseH = hints.base_height;
  else
    baseW = minW, baseH = minH;
  // With only a base size of 20, a request for 10 is thus granted 20.
  if (!(hints.flags & PMinSize) && (hints.flags & PBaseSize)) minW = baseW, minH = baseH;
  if (hints.flags & PResizeInc) incW = hints.width_inc, incH = hints.height_inc;
  return Size{double(grantedLength(rw, baseW, incW, minW, maxW)), double(grantedLength(rh, baseH, incH, minH, maxH))};
}

// A ConfigureNotify already in the queue also counts, so the caller should drop older ones first
// if it waits for a particular change.
bool awaitConfigureNotify(Display* dpy, Window w, double seconds) {
  XFlush(dpy);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  XEvent e;
  // Takes only the matching event out of the queue; events of other kinds or windows stay there
  // for their readers.
  while (!XCheckTypedWindowEvent(dpy, w, ConfigureNotify, &e)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is worked out anew each round, so unrelated events cannot prolong the wait. A
    // lost connection has to end it too, as no event can come any more.
    if (left.count() <= 0 || displayLost()) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    // poll only sees bytes on the socket; this moves them into Xlib's queue, where the check above
    // looks.
    if (poll(&p, 1, int(left.count())) > 0) XEventsQueued(dpy, QueuedAfterReading);
  }
  return true;
}

bool isIconified(Display* dpy, Window w) {
  if (hasAtom(dpy, w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN")) return true;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Atom wmState = atom(dpy, "WM_STATE");
  bool iconic = false;
  // WM_STATE is both the name and the type of this property. Its first value is the state, and
  // format 32 arrives as long.
  if (XGetWindowProperty(dpy, w, wmState, 0, 2, False, wmState, &actual, &format, &count, &after, &data) == Success &&
      data && format == 32 && count >= 1)
    iconic = reinterpret_cast<long*>(data)[0] == IconicState;
  if (data) XFree(data);
  return iconic;
}

bool isMinimized(Display* dpy, Window w) { return isIconified(dpy, w) && !otherDesktopOf(dpy, w); }

bool isModal(Display* dpy, Window w) { return hasAtom(dpy, w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"); }
bool isFullscreen(Display* dpy, Window w) { return hasAtom(dpy, w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"); }
bool isKeptAbove(Display* dpy, Window w) { return hasAtom(dpy, w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); }

std::string windowType(Display* dpy, Window w) {
  auto types = atoms(dpy, w, "_NET_WM_WINDOW_TYPE");
  // An absent type and an empty list both count as a normal window.
  if (types.empty()) return "NORMAL";
  char* name = XGetAtomName(dpy, types.front());
  std::string s = name ? name : "";
  if (name) XFree(name);
  const std::string prefix = "_NET_WM_WINDOW_TYPE_";
  // _NET_WM_WINDOW_TYPE_DIALOG becomes DIALOG; a name without the prefix is returned whole.
  if (s.rfind(prefix, 0) == 0) s = s.substr(prefix.size());
  return s;
}

std::optional<std::pair<std::string, std::string>> windowClass(Display* dpy, Window w) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, w, &hint)) return std::nullopt;
  // The names are copied before Xlib's strings are freed, and either of them may be null.
  std::pair<std::string, std::string> out{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

// Climbs like topLevelsOf but for one window, with a sync around each query, so that function is
// cheaper for many windows.
Window topLevelOf(Display* dpy, Window w) {
  Window root = DefaultRootWindow(dpy);
  Window current = w;
  for (int depth = 0; depth < 64; ++depth) {
    Window r = None, parent = None, *kids = nullptr;
    unsigned n = 0;
    bool failed = ignoringErrors(dpy, [&] { XQueryTree(dpy, current, &r, &parent, &kids, &n); });
    if (kids) XFree(kids);
    // The root has no parent, so passing the root itself gives None, as does a window that
    // vanished on the way up.
    if (failed || parent == None) return None;
    if (parent == root) return current;
    current = parent;
  }
  return None;
}

}  // namespace db::x11
