// Where render's frames come from: one still picture (a file or the demo) or
// a clip decoded by ffmpeg.
#pragma once
#include <string>

#include "host/image.h"
#include "host/tool/clip_io.h"
#include "host/tool/options.h"

namespace fx::host {

struct InputSource {
  bool isClip = false;
  Image still;     // the picture when !isClip
  ClipInfo clip;   // size and rate when isClip
  std::string description;
};

// Opens --in (or the demo picture when empty). On failure prints one line
// and returns the exit code; kExitOk on success.
int openInput(const std::string& path, InputSource* source);

// Frames made from a source: the output size (--size, else the input's) and
// the frame rate (--fps, else a clip's own, else 30 per second).
struct OutputShape {
  int width;
  int height;
  double fps;
};
OutputShape outputShape(const ToolOptions& options, const InputSource& source);

}  // namespace fx::host
