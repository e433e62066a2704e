// Faults a test injects into the analysis, gathered in one place the worker
// owns: a thread start the system refuses, a frame whose analysis throws
// before it touches anything, and one that throws right after its mask was
// recorded as the blending reference. Production code never sets them.
//
// A test sets them on its own (or the GL) thread; the worker takes the frame
// faults, each once, when it analyses its next frame. threadStartFailures is
// read by the thread that starts the worker only.
#pragma once
#include <atomic>

namespace fx {

struct AnalysisFaults {
  std::atomic<bool> failNextFrame{false};
  std::atomic<bool> failAfterMaskRecord{false};
  int threadStartFailures = 0;

  // Whether `fault` was set; clears it.
  static bool take(std::atomic<bool>& fault) { return fault.exchange(false); }
};

}  // namespace fx
