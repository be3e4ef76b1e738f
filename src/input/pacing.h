// Pacing of synthesised input: waits on the platform clock, the upper bound of
// every requested duration, and the refusal of coordinates that cannot be posted.
#pragma once

#include <cstdint>

#include "core/bridge.h"

namespace db {

// The longest duration a request may ask for, in milliseconds (one minute):
// larger durations are lowered to it, so no request can hold a button or the
// bridge for hours.
constexpr int64_t kMaxDurationMs = 60000;

// A requested duration lowered to kMaxDurationMs.
int64_t capDuration(int64_t ms);

// Blocks the request thread for ms milliseconds on the platform clock.
void waitMs(Bridge& b, int64_t ms);

// Throws Failure "<key> out of range" when v is not a finite number.
void requireFinite(double v, const char* key);

}  // namespace db
