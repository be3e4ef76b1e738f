#include "platform/x11/linux_workspace.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/linux/processes.h"
#include "platform/x11/x11_props.h"
#include "platform/x11/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace db {

namespace {

// What the workspace knows of one process: its managed windows, oldest first.
struct Owner {
  int32_t pid = 0;
  std::vector<Window> windows;
};

// The owners of managed windows in the order their first window was mapped.
std::vector<Owner> owners(Display* dpy) {
  std::vector<Owner> out;
  if (!dpy) return out;
  std::map<int32_t, size_t> index;
  for (Window w : x11::windows(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST")) {
    auto pid = x11::windowPid(dpy, w);
    if (!pid) continue;
    auto it = index.find(*pid);
    if (it == index.end()) {
      index[*pid] = out.size();
      out.push_back({*pid, {w}});
    } else {
      out[it->second].windows.push_back(w);
    }
  }
  return out;
}

RunningApp describe(Display* dpy, const Owner& o) {
  RunningApp app;
  app.pid = o.pid;
  app.name = processName(o.pid);
  bool allIconified = !o.windows.empty(), normal = false;
  for (Window w : o.windows) {
    if (!app.bundleId)
      if (auto cls = x11::windowClass(dpy, w); cls && !cls->second.empty()) app.bundleId = cls->second;
    if (!x11::isMinimized(dpy, w)) allIconified = false;
    std::string type = x11::windowType(dpy, w);
    if (type == "NORMAL" || type == "DIALOG") normal = true;
  }
  app.hidden = allIconified;
  app.terminated = !processAlive(o.pid);
  app.activationPolicy = normal ? kActivationPolicyRegular : kActivationPolicyAccessory;
  return app;
}

}  // namespace

std::vector<Screen> monitors(Display* dpy) {
  std::vector<Screen> out;
  if (!dpy) return out;
  int ev = 0, err = 0, n = 0;
  if (XRRQueryExtension(dpy, &ev, &err)) {
    XRRMonitorInfo* m = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &n);
    for (int i = 0; m && i < n; ++i) {
      Screen s{Rect{double(m[i].x), double(m[i].y), double(m[i].width), double(m[i].height)}, 1};
      if (m[i].primary)
        out.insert(out.begin(), s);
      else
        out.push_back(s);
    }
    if (m) XRRFreeMonitors(m);
  }
  if (out.empty()) {
    int scr = DefaultScreen(dpy);
    out.push_back({Rect{0, 0, double(DisplayWidth(dpy, scr)), double(DisplayHeight(dpy, scr))}, 1});
  }
  return out;
}

std::optional<int32_t> LinuxWorkspace::frontmostApplication() {
  if (!dpy_) return std::nullopt;
  Window active = x11::activeWindow(dpy_);
  if (active == None) return std::nullopt;
  return x11::windowPid(dpy_, active);
}

std::vector<RunningApp> LinuxWorkspace::runningApplications() {
  std::vector<RunningApp> out;
  for (const auto& o : owners(dpy_)) out.push_back(describe(dpy_, o));
  return out;
}

std::optional<RunningApp> LinuxWorkspace::runningApplication(int32_t pid) {
  for (const auto& o : owners(dpy_))
    if (o.pid == pid) return describe(dpy_, o);
  return std::nullopt;
}

void LinuxWorkspace::unhide(int32_t pid) {
  if (!dpy_) return;
  // Mapping an iconic client asks the window manager to show it again.
  for (const auto& o : owners(dpy_))
    if (o.pid == pid)
      for (Window w : o.windows)
        if (x11::isIconified(dpy_, w)) XMapWindow(dpy_, w);
  XFlush(dpy_);
}

void LinuxWorkspace::activate(int32_t pid, unsigned) {
  if (!dpy_) return;
  // Activate every shown window of the process from the bottom of the stack
  // up, so that all come forward and the topmost one ends active on top
  // (one on another desktop brings its desktop). An application whose
  // windows are all iconified gets its topmost one back.
  Window lastIconified = None;
  bool any = false;
  for (Window w : x11::managedClients(dpy_)) {
    if (x11::windowPid(dpy_, w) != pid) continue;
    if (x11::isMinimized(dpy_, w)) {
      lastIconified = w;
      continue;
    }
    x11::activateWindow(dpy_, w);
    any = true;
  }
  if (!any && lastIconified != None) x11::activateWindow(dpy_, lastIconified);
}

std::vector<Screen> LinuxWorkspace::currentMonitors() {
  if (known_)
    if (auto s = known_()) return *s;
  return monitors(dpy_);
}

std::vector<Screen> LinuxWorkspace::screens() { return currentMonitors(); }

std::optional<Rect> LinuxWorkspace::mainScreen() {
  auto s = currentMonitors();
  if (s.empty()) return std::nullopt;
  return s.front().frame;
}

Rect LinuxWorkspace::mainDisplayBounds() {
  auto s = currentMonitors();
  return s.empty() ? Rect{} : s.front().frame;
}

}  // namespace db
