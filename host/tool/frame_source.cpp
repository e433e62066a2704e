#include "host/tool/frame_source.h"

#include "host/tool/options.h"
#include "host/tool/paths.h"
#include "host/tool/png_sequence.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

// Timestamps of frames timed here (not taken from the input): microseconds.
constexpr TimeBase kMicroseconds{1, 1000000};
// The rate of a PNG sequence in, without --fps.
constexpr double kSequenceFps = 30.0;

bool hasPictureExtension(const std::string& path) {
  static const char* const kPictureExtensions[] = {"png", "jpg", "jpeg", "bmp", "tga",
                                                   "psd", "pnm", "ppm",  "pgm", "hdr"};
  const std::string ext = lowerExtension(path);
  for (const char* e : kPictureExtensions)
    if (ext == e) return true;
  return false;
}

}  // namespace

int FrameSource::open(const std::string& in, bool liveAllowed, bool stillOut) {
  path_ = in;
  std::string error;
  if (in.empty()) {
    kind_ = Kind::kStill;
    still_ = demoPicture(&description_);
    format_ = ClipInfo{still_.width, still_.height, 0.0};
    return kExitOk;
  }
  if (liveAllowed && isLiveInput(in)) {
    if (stillOut) {
      reportError("a live input needs a clip --out, a PNG sequence or -");
      return kExitUsage;
    }
    if (!liveReader_.open(in, &error)) {
      reportError(error);
      return kExitFailure;
    }
    kind_ = Kind::kLive;
    description_ = in == "-" ? "standard input" : in;
    format_ = ClipInfo{liveReader_.width(), liveReader_.height(), liveReader_.fps()};
    return kExitOk;
  }
  if (!fileExists(in) && isPngPattern(in)) return openSequence(in);
  if (!fileExists(in)) {
    reportError("no such input file: " + in);
    return kExitFailure;
  }
  description_ = in;
  // A clip name goes to ffmpeg first: stb would read an animated GIF as one still.
  if (!isClipName(in) && loadImage(in, &still_, &error)) {
    kind_ = Kind::kStill;
    format_ = ClipInfo{still_.width, still_.height, 0.0};
    return kExitOk;
  }
  // A picture name that stb cannot read is a broken picture, not a clip.
  if (hasPictureExtension(in)) {
    reportError(error);
    return kExitFailure;
  }
  if (!probeClip(in, &format_, &error)) {
    reportError(error);
    return kExitFailure;
  }
  kind_ = Kind::kClip;
  return kExitOk;
}

int FrameSource::openSequence(const std::string& pattern) {
  std::string error;
  if (!checkPngPattern(pattern, &error)) {
    reportError(error);
    return kExitUsage;
  }
  // ffmpeg starts a sequence at the first of its numbers 0..4 that exists;
  // render writes them from 1.
  if (!fileExists(sequenceFileName(pattern, 0)) && !fileExists(sequenceFileName(pattern, 1))) {
    reportError("no such input file: " + sequenceFileName(pattern, 1) + " (the first of " + pattern + ")");
    return kExitFailure;
  }
  if (!probeClip(pattern, &format_, &error)) {
    reportError(error);
    return kExitFailure;
  }
  // Pictures carry no rate: a sequence is paced as a still is.
  format_.fps = kSequenceFps;
  kind_ = Kind::kClip;
  description_ = pattern;
  return kExitOk;
}

TimeBase FrameSource::timeBase() const {
  return kind_ == Kind::kLive ? liveReader_.timeBase() : kMicroseconds;
}

bool FrameSource::start(long maxFrames, std::string* error) {
  stillGiven_ = false;
  return kind_ != Kind::kClip || clipReader_.open(path_, format_, maxFrames, error);
}

FrameSource::Status FrameSource::next(const Image** picture, int64_t* pts, std::string* error) {
  *picture = nullptr;
  switch (kind_) {
    case Kind::kStill:
      if (!stillGiven_) *picture = &still_;
      stillGiven_ = true;
      return Status::kFrame;
    case Kind::kClip:
      if (!clipReader_.next(&frame_)) return Status::kEnd;
      *picture = &frame_;
      return Status::kFrame;
    case Kind::kLive:
      break;
  }
  const LiveReader::Status got = liveReader_.next(&frame_, pts, error);
  if (got == LiveReader::Status::kEnd) return Status::kEnd;
  if (got == LiveReader::Status::kError) return Status::kError;
  *picture = &frame_;
  return Status::kFrame;
}

void FrameSource::close() {
  if (kind_ == Kind::kClip) clipReader_.close();
}

}  // namespace fx::host
