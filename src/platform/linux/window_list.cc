/*
 * Lists the windows of an X display from front to back and turns them into window-server entries.
 * listWindows walks the root's children and describes each either as a managed client, found
 * through its top-level window, or as an override-redirect pop-up. describeWindow gives the same
 * description for a single window, and entryOf converts a description to JSON. Windows can vanish
 * between two requests, so failed lookups drop a window instead of ending the listing.
 */
#include "platform/linux/window_list.h"


#include <algorithm>
#include <map>

#include "platform/linux/x11_props.h"
#include "platform/linux/x11_windows.h"
#include "platform/window_server.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace db::x11 {

namespace {

// _NET_WM_WINDOW_OPACITY of the client or its frame, as 0..1.
double opacityOf(Display* dpy, Window client, Window frame) {
  // The client's own value wins, and the frame is asked only when the client has none. With
  // neither, the window counts as opaque.
  auto v = cardinal(dpy, client, "_NET_WM_WINDOW_OPACITY");
  if (!v && frame != None) v = cardinal(dpy, frame, "_NET_WM_WINDOW_OPACITY");
  if (!v) return 1;
  // The mask keeps the low 32 bits, so a sign-extended value still lands in 0..1: 0xFFFFFFFF gives
  // 1.
  return double(static_cast<unsigned long>(*v) & 0xFFFFFFFFul) / double(0xFFFFFFFFul);
}

// The managed clients keyed by the top-level window that shows them.
std::map<Window, Window> clientsByTopLevel(Display* dpy) {
  std::map<Window, Window> out;
  for (Window c : managedClients(dpy)) {
    Window top = topLevelOf(dpy, c);
    if (top != None) out[top] = c;
  }
  return out;
}

std::optional<ListedWindow> describeClientWindow(Display* dpy, Window client, Window top) {
  auto c = describeClient(dpy, client);
  if (!c) return std::nullopt;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy, client, &a)) return std::nullopt;
  ListedWindow w;
  // The id is the client's, not the frame's, and the frame is kept apart in topLevel.
  w.id = client;
  w.topLevel = top;
  w.pid = c->pid;
  w.bounds = c->outer();
  if (auto t = windowTitle(dpy, client)) w.title = *t;
  w.alpha = opacityOf(dpy, client, top);
  std::string type = windowType(dpy, client);
  w.desktop = type == "DESKTOP";
  // An iconified client is still described, but as off screen.
  w.onScreen = a.map_state == IsViewable && !isIconified(dpy, client);
  w.layer = layerOf(type, false, isKeptAbove(dpy, client));
  return w;
}

std::optional<ListedWindow> describeOverrideRedirect(Display* dpy, Window top, const XWindowAttributes& a) {
  ListedWindow w;
  w.id = top;
  w.topLevel = top;
  w.pid = windowPid(dpy, top);
  // A top-level window's position is relative to the root, so it serves as screen coordinates
  // unchanged.
  w.bounds = Rect{double(a.x), double(a.y), double(a.width), double(a.height)};
  if (auto t = windowTitle(dpy, top); t && !t->empty()) w.title = *t;
  w.alpha = opacityOf(dpy, top, None);
  w.onScreen = a.map_state == IsViewable;
  w.layer = layerOf(windowType(dpy, top), true, false);
  return w;
}

}  // namespace

// The order of the tests decides. A declared type beats both flags, so an override-redirect
// TOOLTIP gets the tooltip layer, not the menu layer.
int layerOf(const std::string& type, bool overrideRedirect, bool keptAbove) {
  if (type == "DOCK") return kLayerDock;
  if (type == "TOOLTIP" || type == "NOTIFICATION") return kLayerTooltip;
  if (type == "POPUP_MENU" || type == "DROPDOWN_MENU" || type == "MENU" || type == "COMBO" ||
      type == "DND")
    return kLayerMenu;
  if (overrideRedirect) return kLayerMenu;  // untyped pop-ups float above everything else
  if (keptAbove) return kLayerKeptAbove;
  return kLayerNormal;
}

std::vector<ListedWindow> listWindows(Display* dpy) {
  std::vector<ListedWindow> out;
  if (!dpy) return out;
  Window root = DefaultRootWindow(dpy), r = None, parent = None, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &r, &parent, &kids, &n)) return out;
  std::vector<Window> tops(kids, kids + n);  // bottom to top
  if (kids) XFree(kids);
  auto clients = clientsByTopLevel(dpy);
  // The window manager's check window and pop-ups parked off the screen are
  // no windows anyone sees.
  auto check = windows(dpy, root, "_NET_SUPPORTING_WM_CHECK");
  Window wmCheck = check.empty() ? None : check.front();
  XWindowAttributes rootAttrs{};
  XGetWindowAttributes(dpy, root, &rootAttrs);
  Rect screen{0, 0, double(rootAttrs.width), double(rootAttrs.height)};
  // XQueryTree gives the bottom window first, so walking backwards puts the front window first.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    XWindowAttributes a{};
    bool failed = ignoringErrors(dpy, [&] {
      // X windows are at least one pixel wide, so a width of 0 can mark a failed request.
      if (!XGetWindowAttributes(dpy, *it, &a)) a.width = 0;
    });
    // InputOnly windows have no pixels to show.
    if (failed || a.width == 0 || a.c_class == InputOnly) continue;
    auto client = clients.find(*it);
    std::optional<ListedWindow> w;
    // Clients are listed even when unmapped, whereas pop-ups must be viewable and touch the
    // screen.
    if (client != clients.end()) w = describeClientWindow(dpy, client->second, *it);
    else if (a.override_redirect && a.map_state == IsViewable && *it != wmCheck &&
             Rect{double(a.x), double(a.y), double(a.width), double(a.height)}.intersects(screen))
      w = describeOverrideRedirect(dpy, *it, a);
    if (w) out.push_back(*w);
  }
  return out;
}

// Less strict than listWindows with pop-ups: one that is unmapped or off the screen is still
// described.
std::optional<ListedWindow> describeWindow(Display* dpy, Window w) {
  if (!dpy || w == None) return std::nullopt;
  for (Window c : managedClients(dpy))
    if (c == w) return describeClientWindow(dpy, w, topLevelOf(dpy, w));
  XWindowAttributes a{};
  bool failed = ignoringErrors(dpy, [&] {
    if (!XGetWindowAttributes(dpy, w, &a)) a.width = 0;
  });
  if (failed || a.width == 0 || !a.override_redirect || topLevelOf(dpy, w) != w) return std::nullopt;
  return describeOverrideRedirect(dpy, w, a);
}

nlohmann::json entryOf(const ListedWindow& w) {
  nlohmann::json e = {
      {kCGWindowLayer, w.layer},
      {kCGWindowNumber, static_cast<uint32_t>(w.id)},
      {kCGWindowBounds, {{"X", w.bounds.x}, {"Y", w.bounds.y}, {"Width", w.bounds.w}, {"Height", w.bounds.h}}},
      {kCGWindowAlpha, w.alpha},
      {kCGWindowIsOnscreen, w.onScreen},
  };
  // An unknown owner or title leaves its key out, so readers must not expect either to be present.
  if (w.pid) e[kCGWindowOwnerPID] = *w.pid;
  if (w.title) e[kCGWindowName] = *w.title;
  return e;
}

}  // namespace db::x11
