#include "plugin/clock.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace fx {

namespace {

// Longer gaps between frames restart the effect's time at 0.
constexpr double kPauseSeconds = 1.0;
constexpr double kMaxDeltaTime = 0.25;
constexpr double kFirstDeltaTime = 1.0 / 60.0;

constexpr std::int64_t kNoOrigin = std::numeric_limits<std::int64_t>::min();

std::int64_t monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::atomic<ClockSource> gSource{&monotonicNanoseconds};
std::atomic<std::int64_t> gOrigin{kNoOrigin};

}  // namespace

double clockSeconds() {
  const std::int64_t now = gSource.load(std::memory_order_acquire)();
  std::int64_t origin = gOrigin.load(std::memory_order_acquire);
  if (origin == kNoOrigin) {
    // The first reader wins; a concurrent first reader adopts its origin.
    if (gOrigin.compare_exchange_strong(origin, now, std::memory_order_acq_rel)) origin = now;
  }
  // A reading taken just before a concurrent first reader set the origin is
  // the origin: clock times are never negative (instances take a negative
  // time base for "no frame yet").
  if (now < origin) return 0.0;
  // Integer difference first, so whole milliseconds give exact seconds.
  return static_cast<double>(now - origin) / 1e9;
}

void setClockSourceForTesting(ClockSource source) {
  gSource.store(source ? source : &monotonicNanoseconds, std::memory_order_release);
  gOrigin.store(kNoOrigin, std::memory_order_release);
}

FrameTime InstanceClock::advance(double now) {
  FrameTime t{};
  if (timeBase_ < 0.0) {
    timeBase_ = now;
    t.deltaTime = kFirstDeltaTime;
  } else {
    const double d = now - lastTime_;
    if (d > kPauseSeconds) timeBase_ = now;
    t.deltaTime = d > 0.0 ? (d < kMaxDeltaTime ? d : kMaxDeltaTime) : 0.0;
  }
  lastTime_ = now;
  t.time = now - timeBase_;
  t.clock = now;
  return t;
}

}  // namespace fx
