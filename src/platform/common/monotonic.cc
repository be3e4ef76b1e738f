/*
 * Both functions scale one CLOCK_MONOTONIC reading: 2 s plus 500,000,000 ns gives 2.5 seconds or
 * 2500 milliseconds.
 */
#include "platform/common/monotonic.h"

#include <time.h>

namespace db {

namespace {

timespec monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

}  // namespace

double monotonic() {
  timespec ts = monotonicNow();
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

uint32_t monotonicMs() {
  timespec ts = monotonicNow();
  return uint32_t(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

}  // namespace db
