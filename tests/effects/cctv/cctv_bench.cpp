// Cost of one CCTV frame (capture pass + look pass, finished with glFinish)
// against one plain full-screen pass that copies the source, at common output
// sizes. Run: fx_cctv_bench (not part of ctest).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "effects/cctv/cctv.h"
#include "fx/pass_effect.h"
#include "gl/gl.h"
#include "gl/gl_state.h"
#include "gl/target.h"
#include "gl/texture.h"
#include "host/gl_context.h"

namespace fx {
namespace {

// The same work as the host's bypass: one full-screen pass sampling the source.
const char* const kCopySource = R"GLSL(
vec4 effect(vec2 uv) { return srcPM(uv); }
)GLSL";

// Built on kCctvEffect as well, so runEffect() can hand both effects the same parameter array.
class CopyEffect : public PassEffect {
 public:
  CopyEffect() : PassEffect(kCopySource, kCctvEffect) {}
};

// Both statics are initialised on the first call only: context creation is tried once, a failure
// is printed once, and later calls return the stored answer.
bool glReady() {
  static host::GlContext context;
  static bool ok = [] {
    std::string error;
    if (!context.create(&error)) std::fprintf(stderr, "no GL: %s\n", error.c_str());
    return context.valid();
  }();
  return ok;
}

void runEffect(benchmark::State& state, Effect& effect) {
  if (!glReady()) {
    state.SkipWithError("no GL context");
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  // The pattern repeats every 251 bytes, which is no multiple of the 4-byte pixel, so neighbouring
  // pixels differ; byte 36 gives 252 % 251 = 1.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 % 251);
  Texture input, white;
  Target output;
  const unsigned char one = 255;
  input.allocate({width, height, GL_RGBA8}, pixels.data());
  white.allocate({1, 1, GL_R8}, &one);
  output.allocate({width, height, GL_RGBA8});
  if (!effect.initGL()) {
    state.SkipWithError("effect GL init failed");
    return;
  }
  float params[kCctvParamCount + 1];
  for (int i = 0; i < kCctvParamCount; ++i) params[i] = kCctvParams[i].defaultValue;
  params[kCctvParamCount] = 1.0f;
  SubjectState subject;
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.inputTexture = input.id;
  frame.maskTexture = white.id;
  frame.subject = &subject;
  frame.outputFramebuffer = output.framebuffer;
  frame.params = params;
  frame.mix = 1.0f;
  double time = 0.0;
  for (auto _ : state) {
    // Effect time advances 1/60 s per iteration however long rendering takes. At the default 27.6
    // pictures per second the camera takes a new picture every third frame, so the mean covers
    // held frames too.
    frame.time = time;
    time += 1.0 / 60.0;
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
    glViewport(0, 0, width, height);
    effect.render(frame);
    resetGlState();
    // Waits until the GPU is done, so the iteration measures the drawing and not just the queueing
    // of commands.
    glFinish();
  }
  // kIsRate divides by the elapsed time: 500 iterations in 2 s show as 250.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  effect.deinitGL();
  input.release();
  white.release();
  output.release();
}

void BM_CctvFrame(benchmark::State& state) {
  Cctv cctv(kCctvEffect);
  runEffect(state, cctv);
}

void BM_CopyFrame(benchmark::State& state) {
  CopyEffect copy;
  runEffect(state, copy);
}

// Each pair arrives as range(0) and range(1). Wall time is used because CPU time can miss the wait
// in glFinish().
void sizes(benchmark::internal::Benchmark* b) {
  b->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_CctvFrame)->Apply(sizes);
BENCHMARK(BM_CopyFrame)->Apply(sizes);

}  // namespace
}  // namespace fx

BENCHMARK_MAIN();
