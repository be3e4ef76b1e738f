/*
 * Lowers requested durations to the one-minute cap, skips the sleep for zero or negative waits,
 * and throws for infinite or NaN coordinates.
 */
#include "input/pacing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/failure.h"

namespace db {

int64_t capDuration(int64_t ms) { return std::min(ms, kMaxDurationMs); }

void waitMs(Bridge& b, int64_t ms) {
  if (ms > 0) b.platform.clock.sleep(static_cast<double>(ms) / 1000.0);
}

void requireFinite(double v, const char* key) {
  if (!std::isfinite(v)) throw Failure(std::string(key) + " out of range");
}

}  // namespace db
