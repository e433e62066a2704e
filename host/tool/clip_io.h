// Video clips: probed through libavformat (size and rate); decoded to RGBA
// frames and encoded from them by Debian's ffmpeg, each an ffmpeg child
// process behind a pipe.
#pragma once
#include <string>

#include "host/image.h"
#include "host/tool/clip_codecs.h"
#include "host/tool/subprocess.h"

namespace fx::host {

struct ClipInfo {
  int width = 0;
  int height = 0;
  double fps = 0.0;  // frames per second of the video stream
};

// True when the file name ends like a clip the tool writes (.mp4, .mov,
// .mkv, .webm, .avi, .gif).
bool isClipName(const std::string& path);

// The size (as decoded, turned upright) and frame rate of the first video
// stream, read through libavformat.
bool probeClip(const std::string& path, ClipInfo* info, std::string* error);

class ClipReader {
 public:
  // Starts decoding; maxFrames > 0 stops ffmpeg after that many frames.
  bool open(const std::string& path, const ClipInfo& info, long maxFrames, std::string* error);
  // Next frame, top row first; false at the end of the clip.
  bool next(Image* frame);
  void close();

 private:
  Subprocess child_;
  ClipInfo info_;
};

class ClipWriter {
 public:
  // Encodes with the codec (checked by the caller against the file name).
  bool open(const std::string& path, const ClipCodec& codec, int width, int height, double fps, std::string* error);
  // Encodes with the default codec of the file's extension.
  bool open(const std::string& path, int width, int height, double fps, std::string* error);
  // A PNG sequence (a checked pattern), written by ffmpeg beside the drawing.
  bool openPngSequence(const std::string& pattern, int width, int height, double fps, std::string* error);
  // One frame, top row first: straight alpha for a codec that keeps alpha,
  // else the picture as it should show (opaque or premultiplied, i.e. over
  // black).
  bool write(const Image& frame);
  // Waits for ffmpeg; false when it failed.
  bool close(std::string* error);

 private:
  bool start(const std::string& path, const std::vector<std::string>& encoder, int width, int height, double fps,
             std::string* error);

  Subprocess child_;
  bool open_ = false;
  std::string path_;
};

}  // namespace fx::host
