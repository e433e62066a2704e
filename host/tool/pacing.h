// Frame pacing at a fixed rate (the plugin keeps its own clock, so frames
// must be spaced in real time as a host spaces them), late-frame reports and
// the progress line: frames done (of the total when known), frames per
// second and the time left, rewritten in place on a terminal, else a plain
// line every few seconds.
#pragma once
#include <chrono>
#include <string>

namespace fx::host {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  Pacer(double fps, long totalFrames, bool showProgress);
  // Waits until frame i is due; returns the host time of the frame (seconds
  // since the first).
  double waitFor(long frame);
  // For frames that come at their own pace (a live input): marks the start
  // of a frame's work without waiting.
  void startFrame();
  // Call after the frame's work: notes a frame that took longer than the
  // interval and updates the progress line.
  void frameDone(long frame);
  // Ends the progress line and prints the late-frame summary.
  void finish();

 private:
  double interval_;
  long total_;
  bool progress_;
  bool tty_;
  Clock::time_point start_;
  Clock::time_point frameStart_;
  Clock::time_point lastProgress_;
  long late_ = 0;
  double slowestMs_ = 0.0;
  long done_ = 0;
};

}  // namespace fx::host
