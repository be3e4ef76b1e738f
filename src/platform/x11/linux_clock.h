// Real time for the Linux desktop: the monotonic clock, real sleeps, and a
// run loop that handles the X connection's events while it waits.
#pragma once

#include "platform/x11/x11_types.h"

#include "platform/clock.h"

namespace db {

// When a sleep of `seconds` asked for at `now` should end. A sleep that
// follows right after the previous one (within a few milliseconds of its
// intended end) is counted from that end, so the oversleep of one wait and
// the work between two waits are taken from the next; it still lasts at
// least half of what was asked, so paced events never bunch up.
double pacedSleepEnd(double now, double previousEnd, double seconds);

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
  // Where the last sleep was meant to end (monotonic seconds).
  double previousEnd_ = -1e9;
};

}  // namespace db
