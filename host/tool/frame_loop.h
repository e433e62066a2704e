// The frame loop render and analyze share: each frame read from the source,
// uploaded when it is a new picture, timed (paced in real time, or by the
// input's own timestamps), drawn by the command's step, and handed to the
// sink; a still's sink gets the last frame once the loop ends.
#pragma once
#include "host/image.h"
#include "host/tool/frame_plan.h"
#include "host/tool/frame_source.h"
#include "host/tool/render_output.h"

namespace fx::host {

// What a command does with each frame.
class FrameStep {
 public:
  enum class Result { kNext, kLast, kFailed };
  virtual ~FrameStep() = default;
  // A new input picture; false when it cannot be uploaded.
  virtual bool upload(const Image& picture) = 0;
  // Draws frame `index` at `time` seconds; kFailed after printing why.
  virtual Result draw(long index, double time) = 0;
  // The drawn frame as the sink writes it; false when it cannot be read.
  virtual bool output(Image* picture) = 0;
};

// Runs the plan's frames (the sink may be null: nothing written), prints one
// line on a failure and returns the exit code; done counts the frames drawn.
int runFrameLoop(FrameSource& source, const FramePlan& plan, FrameSink* sink, FrameStep& step, long* done);

}  // namespace fx::host
