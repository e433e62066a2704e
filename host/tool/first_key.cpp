// fxhost's measure of the time to the first key.
#include "host/tool/first_key.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace fx::host {

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 1.0 / 60.0;
// Frames after the first opaque pixel before the key counts as settled.
constexpr int kSettleFrames = 30;
// Frames drawn before giving up on a key that never comes.
constexpr int kMaxFrames = 600;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts pixels whose alpha is exactly 255; 254 does not count. The walk starts at byte 3 and
// steps by 4, so it relies on four bytes per pixel with alpha last.
long opaquePixels(const Image& image) {
  long count = 0;
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) count += image.pixels[i] == 255 ? 1 : 0;
  return count;
}

}  // namespace

FirstKey measureFirstKey(Session* session, const Image& picture, int width, int height) {
  FirstKey result;
  const Clock::time_point start = Clock::now();
  PluginRun run;
  if (!startPlugin(session, width, height, &run)) {
    result.note = "the instance could not be made";
    return result;
  }
  result.instanceMs = secondsSince(start) * 1000.0;
  FrameRunner& runner = *run.runner;
  if (!runner.setInput(picture)) {
    result.note = "the picture could not be uploaded";
    return result;
  }
  // One factor is cast first so that the product is computed as long, not int.
  const long allPixels = static_cast<long>(width) * height;
  std::vector<long> opaque;  // per frame
  std::vector<double> doneAt;
  opaque.reserve(kMaxFrames);
  doneAt.reserve(kMaxFrames);
  Image output;
  long long interval = 0;
  int firstOpaque = -1;
  for (int frame = 0; frame < kMaxFrames; ++frame) {
    // Sleeps until an absolute time counted from the start, so small delays do not add up over the
    // frames; a time already past returns at once.
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                              static_cast<double>(interval) * kFrameSeconds)));
    if (!runner.renderFrameNoTime(true) || !runner.readOutput(&output)) {
      result.note = "the plugin failed to draw a frame";
      return result;
    }
    // Taken after the readback, so the time of a frame includes fetching its pixels.
    const double elapsed = secondsSince(start);
    opaque.push_back(opaquePixels(output));
    doneAt.push_back(elapsed);
    if (firstOpaque < 0 && opaque.back() > 0) firstOpaque = frame;
    if (firstOpaque >= 0 && frame - firstOpaque >= kSettleFrames) break;
    // Moves to the next interval boundary still ahead. A frame done at 0.040 s is 2.4 intervals
    // in, so the next one starts at interval 3, 0.050 s; the intervals missed are skipped, not
    // caught up. The max keeps the number rising.
    interval = std::max(interval + 1, static_cast<long long>(elapsed / kFrameSeconds) + 1);
  }
  if (firstOpaque < 0) {
    result.note = "no pixel became opaque (no person in the picture?)";
    return result;
  }
  // With every pixel opaque from frame 0, the arrival of a key cannot be told from the picture
  // itself.
  if (opaque.front() == allPixels) {
    result.note = "the output is opaque from the first frame (the background is kept)";
    return result;
  }
  const long settled = opaque.back();
  for (std::size_t frame = 0; frame < opaque.size(); ++frame) {
    // The last count serves as the settled one. With 1000 settled pixels the first frame with 500
    // or more wins; with 501 it takes 251. A settled count of 0 matches nothing, which leaves the
    // result unmeasured.
    if (settled > 0 && opaque[frame] * 2 >= settled) {
      result.measured = true;
      // The zero-based index equals the number of frames drawn before this one.
      result.frames = static_cast<int>(frame);
      result.ms = doneAt[frame] * 1000.0;
      break;
    }
  }
  if (!result.measured) result.note = "the key did not settle";
  return result;
}

}  // namespace fx::host
