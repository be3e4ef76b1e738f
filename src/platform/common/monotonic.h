// The monotonic clock of the real desktops' backends: seconds since an
// arbitrary start that never jumps, and the same in the millisecond time
// stamps input protocols carry.
#pragma once

#include <cstdint>

namespace db {

// Monotonic seconds.
double monotonic();
// Monotonic whole milliseconds, wrapping at 2^32 as protocol time stamps do.
uint32_t monotonicMs();

}  // namespace db
