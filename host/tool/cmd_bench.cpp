// fxhost bench: cost of a frame with the effect (Mix 1) and with the bypass
// copy (Mix 0), measured in the same run with the GL work finished inside
// each measured frame; for a plugin that keys a person ("Person" control),
// first the time to the first key after the instance is made and after it is
// made again.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "host/tool/commands.h"
#include "host/tool/first_key.h"
#include "host/tool/frame_source.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;
constexpr long kDefaultFrames = 120;
constexpr long kWarmupFrames = 10;

struct Timing {
  double meanMs = 0.0;
  double minMs = 0.0;
  double medianMs = 0.0;
  double maxMs = 0.0;
};

bool measure(FrameRunner& runner, const char* label, long frames, std::vector<double>* ms, Timing* out) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (long i = 0; i < kWarmupFrames; ++i)
    if (!runner.renderFrame(std::chrono::duration<double>(Clock::now() - start).count(), true)) return false;
  ms->clear();
  const bool tty = ::isatty(STDERR_FILENO) != 0;
  auto lastProgress = Clock::now();
  bool progressShown = false;
  for (long i = 0; i < frames; ++i) {
    const auto t0 = Clock::now();
    if (!runner.renderFrame(std::chrono::duration<double>(t0 - start).count(), true)) return false;
    const auto t1 = Clock::now();
    ms->push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // Large sizes on a software renderer take minutes: show that work goes on.
    if (std::chrono::duration<double>(t1 - lastProgress).count() >= (tty ? 0.5 : 2.0)) {
      lastProgress = t1;
      progressShown = true;
      std::fprintf(stderr, "%s%s: frames %ld/%ld%s", tty ? "\r" : "", label, i + 1, frames, tty ? "   " : "\n");
      std::fflush(stderr);
    }
  }
  if (progressShown && tty) std::fprintf(stderr, "\n");
  std::vector<double> sorted = *ms;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0.0;
  for (double v : sorted) sum += v;
  out->meanMs = sum / static_cast<double>(sorted.size());
  out->minMs = sorted.front();
  out->maxMs = sorted.back();
  out->medianMs = sorted[sorted.size() / 2];
  return true;
}

void printFirstKey(const char* when, const FirstKey& key) {
  if (key.measured) {
    std::printf("first key        %3d frames at 60 fps, %4.0f ms %s (the instance made in %.0f ms)\n", key.frames,
                key.ms, when, key.instanceMs);
  } else {
    std::printf("first key        not measured %s: %s\n", when, key.note.c_str());
  }
}

void printTiming(const char* label, const Timing& t) {
  std::printf("%-16s %8.2f ms/frame  %8.1f fps   (min %.2f, median %.2f, max %.2f ms)\n", label, t.meanMs,
              1000.0 / t.meanMs, t.minMs, t.medianMs, t.maxMs);
}

// The "Mix" parameter's index, -1 when the plugin has none.
int mixIndex(const Session& session) {
  for (const ParamInfo& p : session.params)
    if (p.name == "Mix") return static_cast<int>(p.index);
  return -1;
}

bool keysPerson(const Session& session) {
  for (const ParamInfo& p : session.params)
    if (p.name == "Person") return true;
  return false;
}

void printHeader(const Session& session, const FrameSource& source, FrameRunner& runner, int width, int height,
                 long frames) {
  const TextureRecord& in = runner.input().record();
  std::printf("bench %s at %dx%d, %ld frames each after %ld warm-up frames\n", session.info.name.c_str(), width, height,
              frames, kWarmupFrames);
  std::printf("input %s, %ux%u in a %ux%u texture\n", source.description().c_str(), in.width, in.height,
              in.hardwareWidth, in.hardwareHeight);
}

// The effect at Mix 1, then the bypass at Mix 0 and the ratio.
int measureEffectAndBypass(PluginRun& run, int mix, long frames) {
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(frames));
  Timing effect, bypass;
  if (mix >= 0) run.instance->setParam(static_cast<uint32_t>(mix), 1.0f);
  if (!measure(*run.runner, "effect", frames, &ms, &effect))
    return reportFailure("the plugin failed to process a frame");
  printTiming(mix >= 0 ? "effect (Mix 1)" : "effect", effect);
  if (mix < 0) {
    std::printf("no \"Mix\" parameter: the bypass is not measured\n");
    return kExitOk;
  }
  run.instance->setParam(static_cast<uint32_t>(mix), 0.0f);
  if (!measure(*run.runner, "bypass", frames, &ms, &bypass))
    return reportFailure("the plugin failed to process a frame");
  printTiming("bypass (Mix 0)", bypass);
  std::printf("effect/bypass    %8.2fx\n", effect.meanMs / bypass.meanMs);
  return kExitOk;
}

}  // namespace

int runBench(const ToolOptions& options) {
  Session session;
  if (int rc = openPlugin(options.plugin, &session)) return rc;
  if (int rc = resolveSettings(options, &session)) return rc;
  FrameSource source;
  if (int rc = source.open(options.in, /*liveAllowed=*/false)) return rc;
  if (!source.isStill()) {
    reportError("bench takes a still picture as --in");
    return kExitUsage;
  }
  const int width = options.width > 0 ? options.width : kDefaultWidth;
  const int height = options.height > 0 ? options.height : kDefaultHeight;
  const long frames = options.frames > 0 ? options.frames : kDefaultFrames;
  if (int rc = openGl(&session)) return rc;
  if (keysPerson(session)) {
    // Before anything else runs in this process: the first start is the
    // one a host's first instance sees.
    printFirstKey("after instantiation", measureFirstKey(&session, source.still(), width, height));
    printFirstKey("after re-instantiation", measureFirstKey(&session, source.still(), width, height));
  }
  UploadOptions upload;
  upload.exactSize = options.exactSize;
  PluginRun run;
  if (!startPlugin(&session, width, height, &run, &source.still(), upload)) return kExitFailure;
  // Only the plugin's work is measured: both modes draw every output pixel.
  run.runner->setClearBeforeFrame(false);
  printHeader(session, source, *run.runner, width, height, frames);
  return measureEffectAndBypass(run, mixIndex(session), frames);
}

}  // namespace fx::host
