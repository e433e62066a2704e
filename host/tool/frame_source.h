// Where the frames of render and analyze come from: one still picture (a
// file or the demo picture), a clip file or PNG sequence (a name with %05d)
// decoded by ffmpeg, or a live stream
// through libavformat (standard input as NUT, a device, a network stream).
// Each frame comes with its timestamp when the input has its own (a live
// stream); files are timed by the pacing instead.
#pragma once
#include <cstdint>
#include <string>

#include "host/image.h"
#include "host/tool/clip_io.h"
#include "host/tool/live_stream.h"

namespace fx::host {

class FrameSource {
 public:
  enum class Kind { kStill, kClip, kLive };
  enum class Status { kFrame, kEnd, kError };

  // Opens --in: the demo picture when empty; a live stream only when
  // liveAllowed and the name is one, and only into an output of many frames
  // (stillOut false), checked before the stream is opened. On failure prints
  // one line and returns the exit code; kExitOk on success.
  int open(const std::string& in, bool liveAllowed, bool stillOut = false);

  Kind kind() const { return kind_; }
  bool isStill() const { return kind_ == Kind::kStill; }
  // Frames carry their own timestamps (a live stream).
  bool hasTimestamps() const { return kind_ == Kind::kLive; }
  int width() const { return format_.width; }
  int height() const { return format_.height; }
  // The input's own rate; 0 for a still.
  double fps() const { return format_.fps; }
  // Of next()'s timestamps.
  TimeBase timeBase() const;
  const Image& still() const { return still_; }
  const std::string& path() const { return path_; }
  const std::string& description() const { return description_; }

  // Starts a clip's decoder, which stops after maxFrames when that is above 0.
  bool start(long maxFrames, std::string* error);
  // The next frame. *picture: the new input picture, or null when it is the
  // one before (a still after its first frame). *pts: with hasTimestamps().
  Status next(const Image** picture, int64_t* pts, std::string* error);
  void close();

 private:
  int openSequence(const std::string& pattern);

  Kind kind_ = Kind::kStill;
  std::string path_;
  std::string description_;
  Image still_;
  bool stillGiven_ = false;
  ClipInfo format_;  // size and rate of every kind
  ClipReader clipReader_;
  LiveReader liveReader_;
  Image frame_;
};

}  // namespace fx::host
