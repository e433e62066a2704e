/*
 * Spaces frames against a steady clock and reports on stderr how well the run keeps up. The caller
 * brackets each frame's work: waitFor() or startFrame() stamps its start, frameDone() measures
 * from that stamp, and finish() comes last to end the progress line and sum up the late frames.
 */
#include "host/tool/pacing.h"

#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace fx::host {

Pacer::Pacer(double fps, long totalFrames, bool showProgress)
    : interval_(1.0 / fps), total_(totalFrames), progress_(showProgress), tty_(::isatty(STDERR_FILENO) != 0) {
  start_ = Clock::now();
  lastProgress_ = start_;
}

double Pacer::waitFor(long frame) {
  // Due times count from the start, not from the previous frame, so one slow frame does not push
  // back the rest: when the due time has passed, the sleep returns at once. At 50 fps frame 100 is
  // due 2 s in.
  const auto due = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame * interval_));
  std::this_thread::sleep_until(due);
  frameStart_ = Clock::now();
  return std::chrono::duration<double>(frameStart_ - start_).count();
}

void Pacer::startFrame() { frameStart_ = Clock::now(); }

void Pacer::frameDone(long frame) {
  const auto now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - frameStart_).count();
  done_ = frame + 1;
  // The first frame builds the plugin's shaders; only later frames count.
  if (frame > 0 && ms > interval_ * 1000.0) {
    // The first late frame is reported at once, later ones are counted for finish(). The newline
    // keeps the message off the progress line.
    if (late_ == 0) {
      std::fprintf(stderr, "%sfxhost: frame %ld took %.1f ms, longer than its %.1f ms interval\n", tty_ && progress_ ? "\n" : "",
                   frame, ms, interval_ * 1000.0);
    }
    ++late_;
    if (ms > slowestMs_) slowestMs_ = ms;
  }
  if (!progress_) return;
  const double sinceProgress = std::chrono::duration<double>(now - lastProgress_).count();
  // The last frame of a known total gets past the rate limit, so the line ends on the full count.
  if (sinceProgress < (tty_ ? 0.5 : 2.0) && done_ != total_) return;
  lastProgress_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double rate = elapsed > 0.0 ? done_ / elapsed : 0.0;
  const std::string of = total_ > 0 ? "/" + std::to_string(total_) : std::string();
  char left[48] = "";
  if (total_ > 0 && rate > 0.0) {
    // With 150 of 600 frames done in 5 s the rate is 30 fps, and 450 / 30 = 15 s prints as 0:15.
    const long seconds = std::lround(static_cast<double>(total_ - done_) / rate);
    std::snprintf(left, sizeof left, "  %ld:%02ld left", seconds / 60, seconds % 60);
  }
  std::fprintf(stderr, "%sframes %ld%s  %.1f fps%s%s", tty_ ? "\r" : "", done_, of.c_str(), rate, left,
               tty_ ? "   " : "\n");
  std::fflush(stderr);
}

void Pacer::finish() {
  if (progress_ && tty_) std::fprintf(stderr, "\n");
  if (late_ > 0) {
    std::fprintf(stderr, "fxhost: %ld of %ld frames took longer than the %.1f ms interval (slowest %.1f ms)\n", late_,
                 done_, interval_ * 1000.0, slowestMs_);
  }
}

}  // namespace fx::host
