// How many frames render and analyze draw, at what size and rate, and whether
// the input and the output go together; worked out once the input is open.
#pragma once
#include "host/tool/frame_source.h"
#include "host/tool/options.h"
#include "host/tool/render_output.h"

namespace fx::host {

// What a still runs when nothing asks for a length (a still --out, or none).
struct StillRun {
  long frames = 0;
  // frames is a bound: the command stops earlier when its work is done.
  bool untilDone = false;
};

struct FramePlan {
  int width = 0;  // the output: --size, else the input's
  int height = 0;
  double fps = 0.0;  // --fps, else the input's own, else 30
  long frames = 0;   // 0: the whole input
  bool untilDone = false;
  bool showProgress = false;
};

// output: the planned --out, null when there is none. A still with
// --seconds into a still, a clip into a still, or a clip
// written over itself prints one line and returns kExitUsage; kExitOk with
// the plan filled otherwise.
int planFrames(const ToolOptions& options, const FrameSource& source, const OutputPlan* output, StillRun stillRun,
               FramePlan* plan);

}  // namespace fx::host
