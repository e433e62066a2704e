/*
 * Settles size, rate and length of a run from the options and the opened source. Pairings of input
 * and output that cannot work are turned away first, before the plan is touched. The rate is then
 * fixed ahead of the frame count, because a length in seconds is converted with it.
 */
#include "host/tool/frame_plan.h"

#include <algorithm>
#include <cmath>

#include "host/tool/paths.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

constexpr double kDefaultFps = 30.0;
// A still made into a clip without --seconds or --frames.
constexpr double kDefaultClipSeconds = 3.0;

int usage(const std::string& message) {
  reportError(message);
  return kExitUsage;
}

long framesIn(double seconds, double fps) {
  return std::max(1L, std::lround(seconds * fps));
}

}  // namespace

int planFrames(const ToolOptions& options, const FrameSource& source, const OutputPlan* output, StillRun stillRun,
               FramePlan* plan) {
  const bool manyOut = output && output->manyFrames();
  if (output && !manyOut) {
    if (options.seconds > 0.0) return usage("--seconds makes a clip: give a clip --out, a PNG sequence or -");
    if (source.kind() == FrameSource::Kind::kClip)
      return usage("a clip input needs a clip --out, a PNG sequence (e.g. frames/%05d.png) or -");
  }
  // ffmpeg would truncate the clip (or overwrite the sequence) while another
  // ffmpeg still decodes it.
  if (output && source.kind() == FrameSource::Kind::kClip &&
      (options.in == options.out || sameFile(options.in, options.out)))
    return usage("--out " + options.out + " is the input clip: write to another file");

  plan->width = options.width > 0 ? options.width : source.width();
  plan->height = options.height > 0 ? options.height : source.height();
  plan->fps = options.fps > 0.0 ? options.fps : (source.isStill() ? kDefaultFps : source.fps());
  plan->untilDone = false;
  // The first case that applies wins, so --frames overrides --seconds when both are given.
  if (options.frames > 0) {
    plan->frames = options.frames;
  } else if (options.seconds > 0.0) {
    plan->frames = framesIn(options.seconds, plan->fps);
  } else if (!source.isStill()) {
    plan->frames = 0;  // the whole input
  } else if (manyOut) {
    plan->frames = framesIn(kDefaultClipSeconds, plan->fps);
  } else {
    plan->frames = stillRun.frames;
    plan->untilDone = stillRun.untilDone;
  }
  // A short still run stays silent: at 30 frames per second, 60 frames show no progress line and
  // 61 do.
  plan->showProgress = !options.quiet && (manyOut || plan->untilDone || plan->frames > 2 * plan->fps);
  return kExitOk;
}

}  // namespace fx::host
