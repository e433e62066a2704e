/*
 * Drives frames from a source through a command's step to an optional sink, and turns the outcome
 * into an exit code. State kept between frames sits in one struct that the helpers share. Each
 * pass reads, uploads, times, draws and, for a sink that takes every frame, writes; other sinks
 * get one write after the loop. The closing steps also run after a failure, and an earlier error
 * keeps a later one from being reported.
 */
#include "host/tool/frame_loop.h"

#include <cmath>
#include <string>

#include "host/tool/pacing.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

// What the loop keeps from frame to frame.
struct LoopState {
  // Holds references, so the source, plan and step must outlive it. With untilDone the frame count
  // is only a bound, so the pacer is given 0 in its place.
  LoopState(FrameSource& source, const FramePlan& plan, FrameSink* sink, FrameStep& step)
      : source(source),
        plan(plan),
        sink(sink),
        step(step),
        pacer(plan.fps, plan.untilDone ? 0 : plan.frames, plan.showProgress),
        tick(static_cast<double>(source.timeBase().num) / source.timeBase().den) {}

  FrameSource& source;
  const FramePlan& plan;
  FrameSink* sink;
  FrameStep& step;
  Pacer pacer;
  double tick;  // seconds per timestamp unit
  int64_t firstPts = 0;
  Image output;
  std::string error;
};

// Returns false so that a caller can report and leave in one statement.
bool failed(const std::string& message) {
  reportError(message);
  return false;
}

// Reads, uploads, times and draws frame i; false at the end of the input or
// on a failure (rc set), last set when the step asks to stop after it.
bool drawFrame(LoopState& s, long i, long done, int* rc, bool* last) {
  const Image* picture = nullptr;
  int64_t pts = 0;
  const FrameSource::Status got = s.source.next(&picture, &pts, &s.error);
  // Leaves rc untouched, which is how the caller tells a normal end from a failure.
  if (got == FrameSource::Status::kEnd) return false;
  if (got == FrameSource::Status::kError) {
    *rc = kExitFailure;
    return failed(s.error + " (after " + std::to_string(done) + " frames)");
  }
  if (s.source.hasTimestamps()) s.pacer.startFrame();
  // A null picture means the previous one still applies, so a still is uploaded once and only
  // drawn again.
  if (picture && !s.step.upload(*picture)) {
    *rc = kExitFailure;
    return failed(s.source.isStill() ? std::string("cannot upload the input picture")
                                     : "cannot upload input frame " + std::to_string(i));
  }
  double time = 0.0;
  if (s.source.hasTimestamps()) {
    // Time counts from the first timestamp, which need not be 0: with a unit of 1/1000 s, a first
    // value of 5000 and a current one of 5040 give 0.04 s.
    if (i == 0) s.firstPts = pts;
    time = static_cast<double>(pts - s.firstPts) * s.tick;
  } else {
    time = s.pacer.waitFor(i);
    // Derived from the index, not from the clock, so the output is evenly spaced whatever the
    // drawing took. At 30 frames per second in microseconds, frame 1 gets 33333 and frame 3 gets
    // 100000.
    pts = std::llround(static_cast<double>(i) / s.plan.fps / s.tick);
  }
  const FrameStep::Result result = s.step.draw(i, time);
  if (result == FrameStep::Result::kFailed) {
    *rc = kExitFailure;
    return false;
  }
  *last = result == FrameStep::Result::kLast;
  // Reached for a kLast frame too, so the frame that stops the loop is still written and counted.
  if (s.sink && s.sink->takesEveryFrame()) {
    if (!s.step.output(&s.output)) {
      *rc = kExitFailure;
      return failed("cannot read back frame " + std::to_string(i));
    }
    if (!s.sink->write(s.output, pts, &s.error)) {
      *rc = kExitFailure;
      return failed(s.error + " after " + std::to_string(done) + " frames");
    }
  }
  s.pacer.frameDone(i);
  return true;
}

// A still's last frame, once the loop ended well.
int writeLastFrame(LoopState& s) {
  // Uses the sink without a null check; the caller makes sure there is one and that at least one
  // frame was drawn.
  if (!s.step.output(&s.output)) {
    reportError("cannot read back the last frame");
    return kExitFailure;
  }
  if (!s.sink->write(s.output, 0, &s.error)) {
    reportError(s.error);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int runFrameLoop(FrameSource& source, const FramePlan& plan, FrameSink* sink, FrameStep& step, long* done) {
  LoopState s(source, plan, sink, step);
  int rc = kExitOk;
  *done = 0;
  bool last = false;
  // A plan of 0 frames sets no bound: the loop then runs until the input ends, the step asks to
  // stop, or something fails.
  for (long i = 0; (plan.frames == 0 || i < plan.frames) && !last; ++i) {
    if (!drawFrame(s, i, *done, &rc, &last)) break;
    ++*done;
  }
  s.pacer.finish();
  source.close();
  if (sink && !sink->takesEveryFrame() && rc == kExitOk && *done > 0) rc = writeLastFrame(s);
  // The sink is closed whatever rc is, but its error is printed only when nothing failed before.
  if (sink && !sink->close(&s.error) && rc == kExitOk) {
    reportError(s.error);
    rc = kExitFailure;
  }
  if (rc == kExitOk && *done == 0) {
    reportError("no frames read from " + source.description());
    rc = kExitFailure;
  }
  return rc;
}

}  // namespace fx::host
