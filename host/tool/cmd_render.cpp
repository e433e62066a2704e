// fxhost render: pictures, clips and live streams through the plugin. Files
// are paced in real time at their frame rate; a live input's own timestamps
// give the plugin its time, and each frame is drawn as it arrives.
#include <cmath>
#include <cstdio>

#include "host/tool/backdrop.h"
#include "host/tool/clip_io.h"
#include "host/tool/commands.h"
#include "host/tool/input_source.h"
#include "host/tool/live_stream.h"
#include "host/tool/pacing.h"
#include "host/tool/png_sequence.h"
#include "host/tool/render_output.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

constexpr long kStillFrames = 30;  // one second at the default rate
constexpr double kDefaultClipSeconds = 3.0;
// Timestamps of frames made here (not taken from a live input): microseconds.
constexpr TimeBase kMicroseconds{1, 1000000};

// The output as it is written: straight alpha for files that keep it, laid
// over the backdrop when there is one, else premultiplied (over black).
void prepareForWriting(bool straightAlpha, const Image& backdrop, Image* frame) {
  if (!backdrop.empty()) {
    layerOver(frame, backdrop);
  } else if (straightAlpha) {
    unpremultiplyAlpha(frame);
  }
}

}  // namespace

int runRender(const ToolOptions& options) {
  OutputPlan plan;
  if (int rc = planOutput(options, &plan)) return rc;
  const bool live = isLiveInput(options.in);
  if (!plan.manyFrames() && options.seconds > 0.0) {
    reportError("--seconds makes a clip: give a clip --out, a PNG sequence or -");
    return kExitUsage;
  }
  if (live && !plan.manyFrames()) {
    reportError("a live input needs a clip --out, a PNG sequence or -");
    return kExitUsage;
  }

  if (plan.kind != OutputPlan::Kind::kPipe && !checkOutputPath(options.out)) return kExitFailure;
  if (int rc = checkBackdrop(options.over)) return rc;
  Session session;
  if (int rc = openPlugin(options.plugin, &session)) return rc;
  if (int rc = resolveSettings(options, &session)) return rc;

  std::string error;
  InputSource source;
  LiveReader liveReader;
  if (live) {
    if (!liveReader.open(options.in, &error)) {
      reportError(error);
      return kExitFailure;
    }
    source.isClip = true;
    source.clip = ClipInfo{liveReader.width(), liveReader.height(), liveReader.fps()};
    source.description = options.in == "-" ? "standard input" : options.in;
  } else if (int rc = openInput(options.in, &source)) {
    return rc;
  }
  if (source.isClip && !plan.manyFrames()) {
    reportError("a clip input needs a clip --out, a PNG sequence (e.g. frames/%05d.png) or -");
    return kExitUsage;
  }
  // ffmpeg would truncate the clip while another ffmpeg still decodes it.
  if (!live && source.isClip && sameFile(options.in, options.out)) {
    reportError("--out " + options.out + " is the input clip: write to another file");
    return kExitUsage;
  }

  const OutputShape shape = outputShape(options, source);
  const int outW = shape.width;
  const int outH = shape.height;
  const double fps = shape.fps;

  long frames = options.frames;
  if (frames <= 0) {
    if (source.isClip) {
      frames = options.seconds > 0.0 ? std::max(1L, std::lround(options.seconds * fps)) : 0;  // 0: whole clip
    } else if (plan.manyFrames()) {
      const double seconds = options.seconds > 0.0 ? options.seconds : kDefaultClipSeconds;
      frames = std::max(1L, std::lround(seconds * fps));
    } else {
      frames = kStillFrames;
    }
  }

  ClipReader reader;
  if (source.isClip && !live && !reader.open(options.in, source.clip, frames, &error)) {
    reportError(error);
    return kExitFailure;
  }
  if (int rc = openGl(&session)) return rc;
  auto instance = makeInstance(&session, outW, outH);
  if (!instance) return kExitFailure;
  FrameRunner runner(*instance);
  if (!runner.output().framebuffer()) {
    reportError("cannot make a " + std::to_string(outW) + "x" + std::to_string(outH) +
                " output framebuffer (beyond the GL size limit?)");
    return kExitFailure;
  }
  UploadOptions upload;
  upload.exactSize = options.exactSize;
  Image backdrop;
  if (!options.over.empty() && !makeBackdrop(options.over, outW, outH, &backdrop, &error)) {
    reportError(error);
    return kExitFailure;
  }

  const TimeBase timeBase = live ? liveReader.timeBase() : kMicroseconds;
  FrameSink sink;
  if (plan.manyFrames() && !sink.open(plan, options.out, outW, outH, fps, timeBase, &error)) {
    reportError(error);
    return kExitFailure;
  }
  const std::string outName = plan.kind == OutputPlan::Kind::kPipe ? "standard output" : options.out;
  if (!options.quiet) {
    std::fprintf(stderr, "render %s: %s -> %s, %dx%d, %s frames at %.3g fps\n", session.info.name.c_str(),
                 source.description.c_str(), outName.c_str(), outW, outH,
                 frames > 0 ? std::to_string(frames).c_str() : "all", fps);
  }

  Image inFrame, outFrame;
  const bool longWork = plan.manyFrames() || frames > 2 * fps;
  Pacer pacer(fps, frames, longWork && !options.quiet);
  if (!source.isClip && !runner.setInput(source.still, upload)) {
    reportError("cannot upload the input picture");
    return kExitFailure;
  }
  const double tick = static_cast<double>(timeBase.num) / timeBase.den;
  int64_t firstPts = 0;
  long done = 0;
  int rc = kExitOk;
  for (long i = 0; frames == 0 || i < frames; ++i) {
    int64_t pts = 0;
    double time = 0.0;
    if (live) {
      const LiveReader::Status got = liveReader.next(&inFrame, &pts, &error);
      if (got == LiveReader::Status::kEnd) break;
      if (got == LiveReader::Status::kError) {
        reportError(error + " (after " + std::to_string(done) + " frames)");
        rc = kExitFailure;
        break;
      }
      if (i == 0) firstPts = pts;
      time = static_cast<double>(pts - firstPts) * tick;
      pacer.startFrame();
    } else if (source.isClip && !reader.next(&inFrame)) {
      break;
    }
    if (source.isClip && !runner.setInput(inFrame, upload)) {
      reportError("cannot upload input frame " + std::to_string(i));
      rc = kExitFailure;
      break;
    }
    if (!live) {
      time = pacer.waitFor(i);
      pts = std::llround(static_cast<double>(i) / fps / tick);
    }
    if (!runner.renderFrame(time)) {
      reportError("the plugin failed to process frame " + std::to_string(i));
      rc = kExitFailure;
      break;
    }
    if (plan.manyFrames()) {
      if (!runner.readOutput(&outFrame)) {
        reportError("cannot read back frame " + std::to_string(i));
        rc = kExitFailure;
        break;
      }
      prepareForWriting(plan.straightAlpha, backdrop, &outFrame);
      if (!sink.write(outFrame, pts, &error)) {
        reportError(error + " after " + std::to_string(done) + " frames");
        rc = kExitFailure;
        break;
      }
    }
    pacer.frameDone(i);
    ++done;
  }
  pacer.finish();
  reader.close();
  if (plan.manyFrames()) {
    if (!sink.close(&error) && rc == kExitOk) {
      reportError(error);
      rc = kExitFailure;
    }
    if (rc == kExitOk && done == 0) {
      reportError("no frames read from " + source.description);
      rc = kExitFailure;
    }
  } else if (rc == kExitOk) {
    if (!runner.readOutput(&outFrame)) {
      reportError("cannot read back the last frame");
      return kExitFailure;
    }
    // A PNG holds straight alpha; laid over a backdrop it is opaque.
    prepareForWriting(/*straightAlpha=*/true, backdrop, &outFrame);
    if (!savePng(options.out, outFrame, &error)) {
      reportError(error);
      rc = kExitFailure;
    }
  }
  if (rc == kExitOk && !options.quiet) {
    const std::string written = plan.kind == OutputPlan::Kind::kSequence
                                    ? sequenceFileName(options.out, 1) + " .. " + sequenceFileName(options.out, done)
                                    : outName;
    std::fprintf(stderr, "wrote %s (%ld frames)\n", written.c_str(), done);
  }
  return rc;
}

}  // namespace fx::host
