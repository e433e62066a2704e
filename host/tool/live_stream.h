// Live video through libavformat: frames as they arrive from anything ffmpeg
// opens (standard input as NUT, a device such as "v4l2:/dev/video0", a
// network stream), each with its timestamp; and frames out to standard
// output as NUT with rgba raw video, as ffmpeg reads it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/image.h"

namespace fx::host {

// True when --in names a live stream rather than a file: "-" (standard
// input), "FORMAT:TARGET" for an ffmpeg input format (when no file of that
// name exists), or a URL with "://".
bool isLiveInput(const std::string& in);

// A rational time base, seconds per tick = num / den.
struct TimeBase {
  int num = 1;
  int den = 1000000;
};

class LiveReader {
 public:
  LiveReader();
  ~LiveReader();
  LiveReader(const LiveReader&) = delete;
  LiveReader& operator=(const LiveReader&) = delete;

  // Opens the input and reads its stream header. False with a one-line
  // reason when it cannot be opened or has no video.
  bool open(const std::string& in, std::string* error);
  int width() const;
  int height() const;
  double fps() const;  // the stream's nominal rate, or 30 when it has none
  TimeBase timeBase() const;

  enum class Status { kFrame, kEnd, kError };
  // The next frame as RGBA at the stream's first size, straight alpha, with
  // its timestamp in timeBase() units. kEnd at the end of the input; kError
  // (error set) on a read or decode failure.
  Status next(Image* frame, int64_t* pts, std::string* error);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

class NutWriter {
 public:
  NutWriter();
  ~NutWriter();
  NutWriter(const NutWriter&) = delete;
  NutWriter& operator=(const NutWriter&) = delete;

  // Writes the NUT header of one rgba stream to standard output.
  bool open(int width, int height, TimeBase timeBase, std::string* error);
  // One frame, RGBA top row first, with its timestamp in timeBase units;
  // flushed at once. False (error set) when standard output is closed.
  bool write(const Image& frame, int64_t pts, std::string* error);
  // Writes the trailer; false (error set) when that fails.
  bool close(std::string* error);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace fx::host
