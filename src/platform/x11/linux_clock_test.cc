/*
 * Checks pacedSleepEnd on fixed times, where each row gives the expected end to within a
 * nanosecond, then lets a LinuxClock without a display really sleep.
 */
#include "platform/x11/linux_clock.h"

#include <gtest/gtest.h>

namespace db {
namespace {

TEST(PacedSleepEnd, CountsFromThePreviousEndOnlyRightAfterIt) {
  struct Case {
    const char* what;
    double now, previousEnd, seconds, end;
  };
  const Case cases[] = {
      {"first sleep", 100.0, -1e9, 0.008, 100.008},
      {"right after: the oversleep comes off", 100.003, 100.0, 0.008, 100.008},
      {"exactly at the previous end", 100.0, 100.0, 0.020, 100.020},
      {"long after: a fresh wait", 100.5, 100.0, 0.008, 100.508},
      {"never shorter than half the wait", 100.009, 100.0, 0.008, 100.013},
      {"previous end still ahead (clock jump): a fresh wait", 99.0, 100.0, 0.008, 99.008},
  };
  for (const auto& c : cases) EXPECT_NEAR(pacedSleepEnd(c.now, c.previousEnd, c.seconds), c.end, 1e-9) << c.what;
}

// The second sleep counts from the first one's intended end, so the two finish about 4 ms after
// the start; the bound of 3 ms leaves slack. The negative sleep returns at once.
TEST(LinuxClock, SleepsWithoutDisplayAndNeverBackwards) {
  LinuxClock clock(nullptr);
  double start = clock.now();
  clock.sleep(0.002);
  clock.sleep(0.002);
  clock.sleep(-1);
  EXPECT_GE(clock.now() - start, 0.003);
}

}  // namespace
}  // namespace db
