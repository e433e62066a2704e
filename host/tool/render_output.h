// Where fxhost render and analyze put their frames: one PNG (the last
// frame), a PNG sequence, a clip file through ffmpeg with a chosen codec, or
// standard output as NUT. Everything a command line can get wrong about it is
// checked here, before the plugin is loaded or any frame is drawn.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/image.h"
#include "host/tool/clip_io.h"
#include "host/tool/live_stream.h"
#include "host/tool/options.h"
#include "host/tool/png_sequence.h"

namespace fx::host {

struct OutputPlan {
  enum class Kind { kStill, kSequence, kClip, kPipe };
  Kind kind = Kind::kStill;
  const ClipCodec* codec = nullptr;  // kClip
  // Frames are written with straight alpha (else as shown over black).
  bool straightAlpha = true;

  bool manyFrames() const { return kind != Kind::kStill; }
};

// Reads --out and --codec into a plan. A bad combination prints one line and
// returns kExitUsage; kExitOk otherwise.
int planOutput(const ToolOptions& options, OutputPlan* plan);

// The file a run wrote, for its last line: the name, the first and last
// file of a sequence, or "standard output".
std::string writtenName(const OutputPlan& plan, const std::string& out, long frames);

// The frames of a still (written once, the last frame), a sequence, a clip
// or a pipe.
class FrameSink {
 public:
  // timeBase: of the timestamps write() gets (the pipe keeps them).
  bool open(const OutputPlan& plan, const std::string& out, int width, int height, double fps, TimeBase timeBase,
            std::string* error);
  // Every frame, or for a still the last one only.
  bool takesEveryFrame() const { return kind_ != OutputPlan::Kind::kStill; }
  bool write(const Image& frame, int64_t pts, std::string* error);
  // Finishes the file or stream; false (error set) when that failed.
  bool close(std::string* error);

 private:
  OutputPlan::Kind kind_ = OutputPlan::Kind::kStill;
  std::string out_;
  ClipWriter clip_;  // clips and PNG sequences
  NutWriter pipe_;
  bool open_ = false;
};

}  // namespace fx::host
