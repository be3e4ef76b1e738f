#include "platform/x11/linux_clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "platform/common/monotonic.h"
#include "platform/x11/x11_props.h"

#include <X11/Xlib.h>

namespace db {

double LinuxClock::now() { return monotonic(); }

namespace {

// How late after the previous sleep's intended end a sleep still counts as
// following right after it: oversleep under load plus posting a few events.
constexpr double kFollowsWithin = 0.010;

// Sleeps until the monotonic time `end`.
void sleepUntil(double end) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(std::floor(end));
  ts.tv_nsec = static_cast<long>((end - std::floor(end)) * 1e9);
  if (ts.tv_nsec > 999999999) ts.tv_nsec = 999999999;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

double pacedSleepEnd(double now, double previousEnd, double seconds) {
  bool followsRightAfter = now >= previousEnd && now - previousEnd <= kFollowsWithin;
  double end = (followsRightAfter ? previousEnd : now) + seconds;
  return std::max(end, now + seconds / 2);
}

void LinuxClock::sleep(double seconds) {
  if (!(seconds > 0)) return;
  if (seconds > 1e6) seconds = 1e6;  // a wait beyond eleven days is a caller's mistake
  double end = pacedSleepEnd(now(), previousEnd_, seconds);
  sleepUntil(end);
  previousEnd_ = end;
}

void LinuxClock::drainEvents() {
  while (XPending(dpy_) > 0) {
    XEvent e;
    XNextEvent(dpy_, &e);
    if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
  }
}

void LinuxClock::runUntil(double until) {
  if (!dpy_) {
    sleep(until - now());
    return;
  }
  XFlush(dpy_);
  for (;;) {
    drainEvents();
    double left = until - now();
    if (!(left > 0)) return;
    if (x11::displayLost()) return sleep(left);
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    int ms = static_cast<int>(std::ceil(std::min(left, 1e6) * 1000.0));
    poll(&p, 1, ms);
  }
}

bool LinuxClock::waitFor(Signal& signal, double seconds) {
  if (!(seconds > 0)) return signal.try_acquire();
  return signal.try_acquire_for(std::chrono::duration<double>(std::min(seconds, 1e6)));
}

}  // namespace db
