#include "platform/x11/window_watch.h"

#include "platform/x11/linux_workspace.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace db::x11 {

namespace {

// What is asked of the root: its children's geometry, mapping and stacking,
// its own size, and its properties.
constexpr long kRootMask = SubstructureNotifyMask | StructureNotifyMask | PropertyChangeMask;
// What is asked of a listed window: its geometry, mapping and parent, and
// its properties.
constexpr long kWindowMask = StructureNotifyMask | PropertyChangeMask;
// What is asked of the top-level window that shows a client (its frame):
// its properties, and the windows between it and the client.
constexpr long kFrameMask = SubstructureNotifyMask | PropertyChangeMask;

}  // namespace

WindowWatch::WindowWatch(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
  for (Atom a : listedProperties(dpy)) listedProps_.insert(a);
  XSelectInput(dpy, root_, kRootMask);
  int err = 0;
  if (XRRQueryExtension(dpy, &randrEvent_, &err))
    XRRSelectInput(dpy, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  else
    randrEvent_ = -1;
}

void WindowWatch::handle(const void* raw) {
  const auto& e = *static_cast<const XEvent*>(raw);
  switch (e.type) {
    case PropertyNotify:
      if (listedProps_.count(e.xproperty.atom)) stale_ = true;
      return;
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case CreateNotify:
    case DestroyNotify:
    case ReparentNotify:
    case CirculateNotify:
    case GravityNotify:
      stale_ = true;
      return;
    default:
      if (randrEvent_ >= 0 && e.type >= randrEvent_ && e.type <= randrEvent_ + RRNotify) {
        XRRUpdateConfiguration(const_cast<XEvent*>(&e));
        stale_ = true;
      }
  }
}

void WindowWatch::takeEvents() {
  while (XPending(dpy_) > 0) {
    XEvent e;
    XNextEvent(dpy_, &e);
    handle(&e);
  }
}

void WindowWatch::read() {
  layout_.windows = listWindows(dpy_);
  layout_.monitors = monitors(dpy_);
  XWindowAttributes a{};
  XGetWindowAttributes(dpy_, root_, &a);
  layout_.rootWidth = a.width;
  layout_.rootHeight = a.height;
  layout_.rootDepth = a.depth;
}

// Watches the listed windows not watched yet; true when there were any
// (their changes before the selection took effect went unreported).
bool WindowWatch::watchNew() {
  std::set<Window> now;
  bool added = false;
  for (const auto& w : layout_.windows) {
    for (Window x : {w.id, w.topLevel}) {
      if (x == None || !now.insert(x).second || watched_.count(x)) continue;
      XSelectInput(dpy_, x, x == w.id ? kWindowMask : kFrameMask);
      added = true;
    }
  }
  watched_ = std::move(now);
  return added;
}

const DesktopLayout& WindowWatch::latest() {
  takeEvents();
  if (stale_) {
    stale_ = false;
    read();
    if (watchNew()) stale_ = true;
  }
  return layout_;
}

const DesktopLayout& WindowWatch::current() {
  // Every event the server sent before it answered this one is queued now.
  XSync(dpy_, False);
  return latest();
}

}  // namespace db::x11
