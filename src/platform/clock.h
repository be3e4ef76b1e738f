// Time and waits: a monotonic clock, blocking sleeps, run-loop turns and a
// deadline wait on a semaphore. The simulated desktop advances a virtual clock.
#pragma once

#include <semaphore>

namespace db {

// A semaphore a worker signals once when its result is ready.
using Signal = std::binary_semaphore;

// The operations the logic calls for time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic seconds.
  virtual double now() = 0;
  // Blocks the request thread for seconds (nothing for zero or less).
  virtual void sleep(double seconds) = 0;
  // Runs the request thread's run loop until the monotonic time `until`,
  // delivering what is scheduled meanwhile; returns by then at the latest.
  virtual void runUntil(double until) = 0;
  // Waits on a signal for at most seconds; true when it was signalled.
  virtual bool waitFor(Signal& signal, double seconds) = 0;
};

}  // namespace db
