#include "host/tool/clip_io.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/tool/clip_codecs.h"

namespace fx::host {

namespace {

// "file:" keeps ffmpeg from reading a name as an option ("-x.mp4") or as
// another protocol ("http:...").
std::string fileUrl(const std::string& path) { return "file:" + path; }

double parseRate(const std::string& text) {
  const size_t slash = text.find('/');
  const double num = std::atof(text.substr(0, slash).c_str());
  const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
  return den > 0.0 ? num / den : 0.0;
}

std::string fpsText(double fps) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", fps);
  return buf;
}

}  // namespace

bool isClipName(const std::string& path) {
  static const char* const kClipExtensions[] = {"mp4", "mov", "mkv", "webm", "avi", "gif", "m4v"};
  const std::string ext = lowerExtension(path);
  for (const char* e : kClipExtensions)
    if (ext == e) return true;
  return false;
}

bool probeClip(const std::string& path, ClipInfo* info, std::string* error) {
  Subprocess probe;
  if (!probe.start({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=width,height,avg_frame_rate,r_frame_rate:stream_side_data=rotation", "-of",
                    "default=noprint_wrappers=1",
                    fileUrl(path)},
                   Subprocess::Pipe::kReadStdout, error, /*quiet=*/true))
    return false;
  const std::string out = probe.readAll();
  const int status = probe.finish();
  ClipInfo found;
  double avgRate = 0.0, baseRate = 0.0;
  int rotation = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "width") found.width = std::atoi(value.c_str());
    if (key == "height") found.height = std::atoi(value.c_str());
    if (key == "avg_frame_rate") avgRate = parseRate(value);
    if (key == "r_frame_rate") baseRate = parseRate(value);
    if (key == "rotation") rotation = std::atoi(value.c_str());
  }
  // ffmpeg turns a clip shot on its side upright when decoding, so the frames
  // it sends are the other way round from the stream's stored size.
  if (rotation % 180 != 0) std::swap(found.width, found.height);
  found.fps = avgRate > 0.0 ? avgRate : baseRate;
  if (status != 0 || found.width <= 0 || found.height <= 0) {
    if (error) *error = "cannot read " + path + " as a picture or a clip";
    return false;
  }
  if (found.fps <= 0.0 || found.fps > 1000.0) found.fps = 30.0;
  // Frames are paced in real time at this rate: a stream that claims less
  // than one frame per second would stall the tool for minutes per frame.
  found.fps = std::max(found.fps, 1.0);
  *info = found;
  return true;
}

bool ClipReader::open(const std::string& path, const ClipInfo& info, long maxFrames, std::string* error) {
  info_ = info;
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", fileUrl(path), "-map", "0:v:0"};
  if (maxFrames > 0) {
    argv.push_back("-frames:v");
    argv.push_back(std::to_string(maxFrames));
  }
  for (const char* a : {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}) argv.push_back(a);
  return child_.start(argv, Subprocess::Pipe::kReadStdout, error);
}

bool ClipReader::next(Image* frame) {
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
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y",
                                   "-f", "rawvideo", "-pix_fmt", "rgba",
                                   "-s", std::to_string(width) + "x" + std::to_string(height),
                                   "-r", fpsText(fps), "-i", "pipe:0"};
  argv.insert(argv.end(), encoder.begin(), encoder.end());
  argv.push_back(fileUrl(path));
  open_ = child_.start(argv, Subprocess::Pipe::kWriteStdin, error);
  return open_;
}

bool ClipWriter::write(const Image& frame) { return child_.writeAll(frame.pixels.data(), frame.pixels.size()); }

bool ClipWriter::close(std::string* error) {
  if (!open_) return false;
  open_ = false;
  if (child_.finish() != 0) {
    if (error) *error = "ffmpeg failed to write " + path_;
    return false;
  }
  return true;
}

}  // namespace fx::host
