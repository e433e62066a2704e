// fxhost render: pictures, clips and live streams through the plugin. Files
// are paced in real time at their frame rate; a live input's own timestamps
// give the plugin its time, and each frame is drawn as it arrives.
#include <cstdio>

#include "host/tool/backdrop.h"
#include "host/tool/commands.h"
#include "host/tool/frame_loop.h"
#include "host/tool/render_output.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

constexpr StillRun kStillRun{30, false};  // one second at the default rate

// Each frame through the plugin, read back as the sink writes it: straight
// alpha for files that keep it, laid over the backdrop when there is one,
// else premultiplied (over black).
class RenderStep : public FrameStep {
 public:
  RenderStep(FrameRunner& runner, UploadOptions upload, bool straightAlpha, const Image& backdrop)
      : runner_(runner), upload_(upload), straightAlpha_(straightAlpha), backdrop_(backdrop) {}

  bool upload(const Image& picture) override { return runner_.setInput(picture, upload_); }

  Result draw(long index, double time) override {
    if (runner_.renderFrame(time)) return Result::kNext;
    reportError("the plugin failed to process frame " + std::to_string(index));
    return Result::kFailed;
  }

  bool output(Image* picture) override {
    if (!runner_.readOutput(picture)) return false;
    if (!backdrop_.empty()) {
      layerOver(picture, backdrop_);
    } else if (straightAlpha_) {
      unpremultiplyAlpha(picture);
    }
    return true;
  }

 private:
  FrameRunner& runner_;
  const UploadOptions upload_;
  const bool straightAlpha_;
  const Image& backdrop_;
};

void printStart(const Session& session, const FrameSource& source, const OutputPlan& output, const ToolOptions& options,
                const FramePlan& plan) {
  std::fprintf(stderr, "render %s: %s -> %s, %dx%d, %s frames at %.3g fps\n", session.info.name.c_str(),
               source.description().c_str(),
               (output.kind == OutputPlan::Kind::kPipe ? "standard output" : options.out.c_str()), plan.width,
               plan.height, plan.frames > 0 ? std::to_string(plan.frames).c_str() : "all", plan.fps);
}

}  // namespace

int runRender(const ToolOptions& options) {
  OutputPlan output;
  if (int rc = planOutput(options, &output)) return rc;
  if (output.kind != OutputPlan::Kind::kPipe && !checkOutputPath(options.out)) return kExitFailure;
  if (int rc = checkBackdrop(options.over)) return rc;
  Session session;
  if (int rc = openPlugin(options.plugin, &session)) return rc;
  if (int rc = resolveSettings(options, &session)) return rc;
  FrameSource source;
  if (int rc = source.open(options.in, /*liveAllowed=*/true, !output.manyFrames())) return rc;
  FramePlan plan;
  if (int rc = planFrames(options, source, &output, kStillRun, &plan)) return rc;

  std::string error;
  if (!source.start(plan.frames, &error)) return reportFailure(error);
  if (int rc = openGl(&session)) return rc;
  PluginRun run;
  if (!startPlugin(&session, plan.width, plan.height, &run)) return kExitFailure;
  Image backdrop;
  if (!options.over.empty() && !makeBackdrop(options.over, plan.width, plan.height, &backdrop, &error))
    return reportFailure(error);
  FrameSink sink;
  if (!sink.open(output, options.out, plan.width, plan.height, plan.fps, source.timeBase(), &error))
    return reportFailure(error);
  if (!options.quiet) printStart(session, source, output, options, plan);

  UploadOptions upload;
  upload.exactSize = options.exactSize;
  RenderStep step(*run.runner, upload, output.straightAlpha, backdrop);
  long done = 0;
  const int rc = runFrameLoop(source, plan, &sink, step, &done);
  if (rc == kExitOk && !options.quiet)
    std::fprintf(stderr, "wrote %s (%ld frames)\n", writtenName(output, options.out, done).c_str(), done);
  return rc;
}

}  // namespace fx::host
