/*
 * Reads the managed X windows and their states for the accessibility backend, and sends
 * activation, placement and Escape requests. Window states are queried afresh on each call, not
 * cached. A window can vanish between two calls, so the direct Xlib calls that name a client run
 * inside ignoringErrors. Without a display, queries give empty results and actions do nothing.
 */
#include "platform/x11/atspi_x.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

#include "platform/x11/x11_props.h"

namespace db::atspi {

namespace {

// How long a placement waits for the window manager to carry it out.
constexpr double kPlacementWaitSeconds = 0.25;

// True when the client rectangle `to` starts at another whole pixel than `from`.
bool movesOrigin(const Rect& from, const Rect& to) {
  // Both sides are rounded before comparing: 10.4 to 10.6 counts as a move (10 to 11), 10.6 to
  // 11.4 doesn't.
  return std::lround(from.x) != std::lround(to.x) || std::lround(from.y) != std::lround(to.y);
}

// A rectangle's size in whole pixels.
Size roundedSize(const Rect& r) { return Size{std::round(r.w), std::round(r.h)}; }

// Each of the four values may differ by up to 2 on its own, 2 included.
bool near(const Rect& a, const Rect& b) {
  return std::fabs(a.x - b.x) <= 2 && std::fabs(a.y - b.y) <= 2 && std::fabs(a.w - b.w) <= 2 &&
         std::fabs(a.h - b.h) <= 2;
}

}  // namespace

bool sameWindow(const XClient& c, const Rect& extents) {
  return near(c.frame(), extents) || near(c.window.client, extents);
}

std::optional<XClient> XDesk::withStates(const x11::ClientWindow& w) {
  XClient c;
  c.window = w;
  c.id = w.id;
  // 0 stands for a window without a known pid; clients() turns such a pid away.
  c.pid = w.pid.value_or(0);
  c.title = w.title;
  Window transientFor = 0;
  bool transient = false;
  // A hint that names window 0 doesn't make the window transient.
  x11::ignoringErrors(dpy_, [&] { transient = XGetTransientForHint(dpy_, w.id, &transientFor) && transientFor; });
  c.dialog = x11::windowType(dpy_, w.id) == "DIALOG" || transient;
  c.modal = x11::isModal(dpy_, w.id);
  c.fullScreen = x11::isFullscreen(dpy_, w.id);
  c.hidden = x11::isIconified(dpy_, w.id);
  return c;
}

std::vector<XClient> XDesk::clients(int32_t pid) {
  std::vector<XClient> out;
  if (!dpy_ || pid <= 0) return out;
  for (auto& w : x11::clientWindowsOfPid(dpy_, pid))
    if (auto c = withStates(w)) out.push_back(*c);
  return out;
}

std::optional<XClient> XDesk::client(unsigned long id) {
  if (!dpy_ || !id) return std::nullopt;
  auto managed = x11::managedClients(dpy_);
  // An id the window manager no longer lists gives nullopt, even if the X window itself still
  // exists.
  if (std::find(managed.begin(), managed.end(), id) == managed.end()) return std::nullopt;
  auto w = x11::describeClient(dpy_, id);
  if (!w) return std::nullopt;
  return withStates(*w);
}

unsigned long XDesk::activeWindow() { return dpy_ ? x11::activeWindow(dpy_) : 0; }

void XDesk::activate(unsigned long id) {
  if (dpy_) x11::activateWindow(dpy_, id);
}

void XDesk::setFrame(unsigned long id, std::optional<Point> origin, std::optional<Size> size) {
  if (!dpy_) return;
  auto w = x11::describeClient(dpy_, id);
  if (!w) return;
  // Starts from the present frame, so an origin or size that isn't given keeps its value.
  Rect outer = w->outer();
  if (origin) {
    outer.x = origin->x;
    outer.y = origin->y;
  }
  if (size) {
    outer.w = size->w;
    outer.h = size->h;
  }
  // The caller speaks of the visible frame, but the request is for the client area. A frame
  // smaller than its decorations could leave no client area, and X allows no window of zero size,
  // hence the minimum of 1.
  Rect client = x11::clientRectFor(*w, outer);
  client.w = std::max(1.0, client.w);
  client.h = std::max(1.0, client.h);
  // The window manager places the window a moment later. Waiting for its
  // ConfigureNotify lets the caller read the new frame back at once; a
  // request that changes nothing gets no notification, so it is not waited for.
  bool changes = (origin && movesOrigin(w->client, client)) ||
                 (size && x11::grantedSize(dpy_, id, Size{client.w, client.h}) != roundedSize(w->client));
  // Must come before the move request, or the notification could be sent before this connection
  // listens for it and the wait would run to its time limit.
  if (changes) x11::ignoringErrors(dpy_, [&] { XSelectInput(dpy_, id, StructureNotifyMask); });
  x11::moveResizeWindow(dpy_, id, client, x11::Placement{origin.has_value(), size.has_value()});
  if (!changes) return;
  x11::awaitConfigureNotify(dpy_, id, kPlacementWaitSeconds);
  // Stops further structure events for this window from piling up in the queue. This clears the
  // connection's whole event mask on the window, not just the bit set above.
  x11::ignoringErrors(dpy_, [&] { XSelectInput(dpy_, id, NoEventMask); });
}

void XDesk::pressEscape() {
  if (!dpy_) return;
  KeyCode k = XKeysymToKeycode(dpy_, XK_Escape);
  // Keycode 0 means that no key of the current keymap gives Escape.
  if (!k) return;
  XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, k, False, CurrentTime);
  // Xlib buffers requests; this sends both and returns once the server has processed them.
  XSync(dpy_, False);
}

Rect XDesk::rootArea() {
  if (!dpy_) return Rect{0, 0, 0, 0};
  return Rect{0, 0, double(DisplayWidth(dpy_, DefaultScreen(dpy_))), double(DisplayHeight(dpy_, DefaultScreen(dpy_)))};
}

std::string XDesk::accessibilityBusAddress() {
  if (!dpy_) return "";
  return x11::text(dpy_, DefaultRootWindow(dpy_), "AT_SPI_BUS").value_or("");
}

}  // namespace db::atspi
