// How long a test waits for the analysis thread before calling it stuck.
// A bound on wall-clock time, not on a count of frames or polls: a busy
// machine (or a sanitizer build, many times slower) only makes a wait longer,
// while a worker that never answers still fails the test, after a while.
#pragma once
#include <chrono>

namespace fx::test {

class Patience {
 public:
  // Long enough for the first result of a sanitizer build on a machine whose
  // two cores are busy with other work; short of ctest's own timeout.
  static constexpr std::chrono::seconds kLimit{120};

  bool exhausted() const { return std::chrono::steady_clock::now() >= deadline_; }

 private:
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kLimit;
};

}  // namespace fx::test
