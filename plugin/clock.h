// The plugin's monotonic clock: seconds since a process-wide origin, the
// first reading any instance takes, read through one replaceable source so
// tests can drive frame timing exactly; and each instance's frame clock on
// top of it.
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

// The timing of one processed frame.
struct FrameTime {
  double time;       // seconds since the instance's time base
  double deltaTime;  // seconds since the previous frame, 0..0.25 (1/60 on the first)
  double clock;      // the clock reading itself, which never restarts
};

// An instance's frame clock: its time restarts at 0 after a pause of more
// than a second, and deltaTime is capped so one long stall does not jump the
// effects' animation.
class InstanceClock {
 public:
  // Advances by one clock reading (one per processed frame).
  FrameTime advance(double now);

 private:
  double timeBase_ = -1.0;  // reading from which frame time counts; < 0: no frame yet
  double lastTime_ = -1.0;  // reading of the previous frame
};

}  // namespace fx
