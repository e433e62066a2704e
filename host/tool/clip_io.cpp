/*
 * Moves raw RGBA frames between images and ffmpeg child processes, and reads a clip's size and
 * rate through libavformat. The pipes carry no frame headers, so both ends must agree on width *
 * height * 4 bytes per frame; a reader therefore needs the size from probeClip before it opens. A
 * writer's ways of opening all end in start; it is then fed by write, and close tells whether the
 * encoding worked.
 */
#include "host/tool/clip_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host/tool/clip_codecs.h"
#include "host/tool/libav.h"
#include "host/tool/paths.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace fx::host {

namespace {

// "file:" keeps ffmpeg from reading a name as an option ("-x.mp4") or as
// another protocol ("http:...").
std::string fileUrl(const std::string& path) { return "file:" + path; }

// Six significant digits are kept: 30000/1001 becomes "29.97" and 24000/1001 becomes "23.976".
std::string fpsText(double fps) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", fps);
  return buf;
}

// An unset rate such as 0/0 gives 0.0 instead of a division by zero, which lets probeClip try its
// next source.
double rate(AVRational r) { return r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0; }

// The turn a player applies to the stored frames, in degrees (0 without one).
double storedRotation(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The matrix is nine 32-bit integers; shorter side data would be read past its end.
  if (!matrix || size < 9 * sizeof(int32_t)) return 0.0;
  const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  // A matrix that cannot be inverted yields NaN, which would spoil the rounding in probeClip.
  return std::isfinite(degrees) ? degrees : 0.0;
}

struct FormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};

}  // namespace

bool isClipName(const std::string& path) {
  // These are the same extensions as in kDefaults of clip_codecs.cpp; one added only here would be
  // encoded with the fallback codec.
  static const char* const kClipExtensions[] = {"mp4", "mov", "mkv", "webm", "avi", "gif", "m4v"};
  const std::string ext = lowerExtension(path);
  for (const char* e : kClipExtensions)
    if (ext == e) return true;
  return false;
}

bool probeClip(const std::string& path, ClipInfo* info, std::string* error) {
  prepareLibav();
  const std::string unreadable = "cannot read " + path + " as a picture or a clip";
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, fileUrl(path).c_str(), nullptr, nullptr) < 0) {
    if (error) *error = unreadable;
    return false;
  }
  // Owned only from here on: avformat_open_input frees the context itself when it fails, and every
  // later return closes it through the deleter.
  const std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
  const AVStream* video = nullptr;
  if (avformat_find_stream_info(format.get(), nullptr) >= 0) {
    for (unsigned i = 0; i < format->nb_streams && !video; ++i)
      if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = format->streams[i];
  }
  if (!video || video->codecpar->width <= 0 || video->codecpar->height <= 0) {
    if (error) *error = unreadable;
    return false;
  }
  ClipInfo found;
  // This is the stored size, swapped below for quarter turns: 1920x1080 turned by 90 or -90
  // degrees becomes 1080x1920, while 180 leaves it alone.
  found.width = video->codecpar->width;
  found.height = video->codecpar->height;
  // ffmpeg turns a clip shot on its side upright when decoding, so the frames
  // it sends are the other way round from the stream's stored size.
  if (std::lround(std::fabs(storedRotation(video))) % 180 != 0) std::swap(found.width, found.height);
  const double average = rate(video->avg_frame_rate);
  found.fps = average > 0.0 ? average : rate(video->r_frame_rate);
  // A rate of 0 or 90000 becomes 30; 0.5 passes this line and is raised to 1 below.
  if (found.fps <= 0.0 || found.fps > 1000.0) found.fps = 30.0;
  // Frames are paced in real time at this rate: a stream that claims less
  // than one frame per second would stall the tool for minutes per frame.
  found.fps = std::max(found.fps, 1.0);
  *info = found;
  return true;
}

bool ClipReader::open(const std::string& path, const ClipInfo& info, long maxFrames, std::string* error) {
  info_ = info;
  // The map picks the first video stream, the one probeClip measured; ffmpeg's own choice could be
  // another with a different frame size. -nostdin keeps the child off the tool's standard input.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", fileUrl(path), "-map", "0:v:0"};
  if (maxFrames > 0) {
    argv.push_back("-frames:v");
    argv.push_back(std::to_string(maxFrames));
  }
  for (const char* a : {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}) argv.push_back(a);
  return child_.start(argv, Subprocess::Pipe::kReadStdout, error);
}

bool ClipReader::next(Image* frame) {
  // Resized only when the size differs, so a caller that passes the same image again reuses its
  // buffer.
  if (frame->width != info_.width || frame->height != info_.height) frame->resize(info_.width, info_.height);
  return child_.readExactly(frame->pixels.data(), frame->pixels.size());
}

void ClipReader::close() { child_.finish(); }

bool ClipWriter::open(const std::string& path, int width, int height, double fps, std::string* error) {
  const ClipCodec* codec = defaultClipCodec(path);
  return open(path, codec ? *codec : clipCodecs().front(), width, height, fps, error);
}

bool ClipWriter::open(const std::string& path, const ClipCodec& codec, int width, int height, double fps,
                      std::string* error) {
  return start(path, encoderArguments(codec, path), width, height, fps, error);
}

bool ClipWriter::openPngSequence(const std::string& pattern, int width, int height, double fps, std::string* error) {
  return start(pattern, pngSequenceArguments(), width, height, fps, error);
}

bool ClipWriter::start(const std::string& path, const std::vector<std::string>& encoder, int width, int height,
                       double fps, std::string* error) {
  path_ = path;
  // Options before -i describe the input, since raw video says nothing of its format, size or
  // rate; the encoder's arguments come after it and so apply to the output. -y replaces an
  // existing file, because ffmpeg cannot ask with -nostdin.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y",
                                   "-f", "rawvideo", "-pix_fmt", "rgba",
                                   "-s", std::to_string(width) + "x" + std::to_string(height),
                                   "-r", fpsText(fps), "-i", "pipe:0"};
  argv.insert(argv.end(), encoder.begin(), encoder.end());
  argv.push_back(fileUrl(path));
  open_ = child_.start(argv, Subprocess::Pipe::kWriteStdin, error);
  return open_;
}

// The frame must have the size given at opening. It is not compared here, and a different one
// would shift the boundaries of the frames after it.
bool ClipWriter::write(const Image& frame) { return child_.writeAll(frame.pixels.data(), frame.pixels.size()); }

bool ClipWriter::close(std::string* error) {
  // After a failed open or an earlier close this returns false and leaves error untouched.
  if (!open_) return false;
  open_ = false;
  if (child_.finish() != 0) {
    if (error) *error = "ffmpeg failed to write " + path_;
    return false;
  }
  return true;
}

}  // namespace fx::host
