// fxhost render: pictures and clips through the plugin, paced in real time.
#include <cmath>
#include <cstdio>

#include "host/tool/backdrop.h"
#include "host/tool/clip_io.h"
#include "host/tool/commands.h"
#include "host/tool/input_source.h"
#include "host/tool/pacing.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

constexpr long kStillFrames = 30;        // one second at the default rate
constexpr double kDefaultClipSeconds = 3.0;

}  // namespace

int runRender(const ToolOptions& options) {
  const bool clipOut = isClipName(options.out);
  if (!clipOut && !hasPngExtension(options.out)) {
    reportError("--out must end in .png (a still) or .mp4, .mov, .mkv, .webm, .avi, .gif (a clip): " + options.out);
    return kExitUsage;
  }
  if (!clipOut && options.seconds > 0.0) {
    reportError("--seconds makes a clip: give a clip --out (.mp4, .mov, .mkv, .webm, .avi, .gif)");
    return kExitUsage;
  }

  if (!checkOutputPath(options.out)) return kExitFailure;
  if (int rc = checkBackdrop(options.over)) return rc;
  Session session;
  if (int rc = openPlugin(options.plugin, &session)) return rc;
  if (int rc = resolveSettings(options, &session)) return rc;
  InputSource source;
  if (int rc = openInput(options.in, &source)) return rc;
  if (source.isClip && !clipOut) {
    reportError("a clip input needs a clip --out (.mp4, .mov, .mkv, .webm, .avi, .gif)");
    return kExitUsage;
  }
  // ffmpeg would truncate the clip while another ffmpeg still decodes it.
  if (source.isClip && sameFile(options.in, options.out)) {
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
    } else if (clipOut) {
      const double seconds = options.seconds > 0.0 ? options.seconds : kDefaultClipSeconds;
      frames = std::max(1L, std::lround(seconds * fps));
    } else {
      frames = kStillFrames;
    }
  }

  ClipReader reader;
  std::string error;
  if (source.isClip && !reader.open(options.in, source.clip, frames, &error)) {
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

  ClipWriter writer;
  if (clipOut && !writer.open(options.out, outW, outH, fps, &error)) {
    reportError(error);
    return kExitFailure;
  }
  std::fprintf(stderr, "render %s: %s -> %s, %dx%d, %s frames at %.3g fps\n", session.info.name.c_str(),
               source.description.c_str(), options.out.c_str(), outW, outH,
               frames > 0 ? std::to_string(frames).c_str() : "all", fps);

  Image inFrame, outFrame;
  const bool longWork = clipOut || frames > 2 * fps;
  Pacer pacer(fps, frames, longWork);
  if (!source.isClip && !runner.setInput(source.still, upload)) {
    reportError("cannot upload the input picture");
    return kExitFailure;
  }
  long done = 0;
  int rc = kExitOk;
  for (long i = 0; frames == 0 || i < frames; ++i) {
    if (source.isClip) {
      if (!reader.next(&inFrame)) break;
      if (!runner.setInput(inFrame, upload)) {
        reportError("cannot upload clip frame " + std::to_string(i));
        rc = kExitFailure;
        break;
      }
    }
    const double time = pacer.waitFor(i);
    if (!runner.renderFrame(time)) {
      reportError("the plugin failed to process frame " + std::to_string(i));
      rc = kExitFailure;
      break;
    }
    if (clipOut) {
      // Premultiplied colour is the picture over black, which is what a
      // clip without alpha should show.
      if (!runner.readOutput(&outFrame)) {
        reportError("cannot read back frame " + std::to_string(i));
        rc = kExitFailure;
        break;
      }
      if (!backdrop.empty()) layerOver(&outFrame, backdrop);
      if (!writer.write(outFrame)) {
        reportError("ffmpeg stopped taking frames for " + options.out);
        rc = kExitFailure;
        break;
      }
    }
    pacer.frameDone(i);
    ++done;
  }
  pacer.finish();
  reader.close();
  if (clipOut) {
    if (!writer.close(&error) && rc == kExitOk) {
      reportError(error);
      rc = kExitFailure;
    }
    if (rc == kExitOk && done == 0) {
      reportError("no frames read from " + options.in);
      rc = kExitFailure;
    }
  } else if (rc == kExitOk) {
    if (!runner.readOutput(&outFrame)) {
      reportError("cannot read back the last frame");
      return kExitFailure;
    }
    // A PNG holds straight alpha; laid over a backdrop it is opaque.
    if (backdrop.empty()) {
      unpremultiplyAlpha(&outFrame);
    } else {
      layerOver(&outFrame, backdrop);
    }
    if (!savePng(options.out, outFrame, &error)) {
      reportError(error);
      rc = kExitFailure;
    }
  }
  if (rc == kExitOk) std::fprintf(stderr, "wrote %s (%ld frames)\n", options.out.c_str(), done);
  return rc;
}

}  // namespace fx::host
