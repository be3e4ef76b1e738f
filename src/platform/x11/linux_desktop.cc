#include "platform/x11/linux_desktop.h"

#include "platform/linux/accessibility_factory.h"
#include "platform/linux/text_service.h"
#include "platform/x11/linux_capture.h"
#include "platform/x11/linux_clock.h"
#include "platform/x11/linux_events.h"
#include "platform/x11/linux_window_server.h"
#include "platform/x11/linux_workspace.h"
#include "platform/x11/x11_props.h"

#include <poll.h>

#include <X11/Xlib.h>

namespace db {

LinuxDesktop::LinuxDesktop() {
  dpy_ = x11::openDisplay(nullptr);
  ax_ = makeLinuxAccessibility(dpy_);
  auto readable = std::make_shared<std::atomic<bool>>(false);
  windows_ = std::make_unique<LinuxWindowServer>(dpy_, readable);
  events_ = std::make_unique<LinuxEvents>(dpy_);
  auto workspace = std::make_unique<LinuxWorkspace>(dpy_);
  LinuxWorkspace* monitorsUser = workspace.get();
  workspace_ = std::move(workspace);
  clock_ = std::make_unique<LinuxClock>(dpy_);
  auto capture = std::make_unique<LinuxCapture>(dpy_ ? DisplayString(dpy_) : "", readable);
  // A display capture reads the main display's bounds before each grab: the
  // capture connection knows them from its events, where asking the server
  // cost a round trip and a twentieth of a millisecond of its CPU.
  monitorsUser->useKnownMonitors([c = capture.get()] { return c->knownMonitors(); });
  capture_ = std::move(capture);
  text_ = makeTextService();
}

LinuxDesktop::~LinuxDesktop() {
  // The services go before the connection they use.
  text_.reset();
  static_cast<LinuxWorkspace&>(*workspace_).useKnownMonitors(nullptr);
  capture_.reset();
  clock_.reset();
  workspace_.reset();
  events_.reset();
  windows_.reset();
  ax_.reset();
  if (dpy_) XCloseDisplay(dpy_);
}

bool LinuxDesktop::gone() {
  if (!dpy_) return false;
  if (x11::displayLost()) return true;
  // A server that ended leaves the socket readable at its end: reading it
  // then makes Xlib notice the loss. Events read meanwhile stay queued.
  pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
  if (poll(&p, 1, 0) > 0) XEventsQueued(dpy_, QueuedAfterReading);
  return x11::displayLost();
}

Platform LinuxDesktop::platform() {
  return Platform{*ax_, *windows_, *events_, *workspace_, *clock_, *capture_, *text_};
}

std::optional<std::string> LinuxDesktop::goneMessage() {
  if (!gone()) return std::nullopt;
  return "The X display is gone: nothing on the desktop can be seen or used any more.";
}

}  // namespace db
