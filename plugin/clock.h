// The plugin's monotonic clock: seconds since a process-wide origin, the
// first reading any instance takes. Read through one replaceable source so
// tests can drive frame timing exactly.
#pragma once
#include <cstdint>

namespace fx {

// Returns a monotonic reading in nanoseconds.
using ClockSource = std::int64_t (*)();

// Seconds since the origin. The first call in the process (after a source
// change) sets the origin, safely against concurrent first calls.
double clockSeconds();

// Replaces the clock source (null restores the operating system's monotonic
// clock) and forgets the origin, so the next reading becomes time 0.
void setClockSourceForTesting(ClockSource source);

}  // namespace fx
