// Real time for the Linux desktop: the monotonic clock, real sleeps, and a
// run loop that handles the X connection's events while it waits.
#pragma once

#include "platform/linux/x11_types.h"

#include "platform/clock.h"

namespace db {

class LinuxClock : public Clock {
 public:
  // dpy: the request thread's X connection (may be null).
  explicit LinuxClock(Display* dpy) : dpy_(dpy) {}
  double now() override;
  void sleep(double seconds) override;
  void runUntil(double until) override;
  bool waitFor(Signal& signal, double seconds) override;

 private:
  // Reads and handles every queued event of the connection.
  void drainEvents();
  Display* dpy_;
};

}  // namespace db
