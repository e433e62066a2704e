// Host-side cost of the frame path and of the calls a host makes between
// frames. The GL work runs on Mesa llvmpipe, so GL-heavy figures are only
// comparable with each other on the same machine.
#include <benchmark/benchmark.h>

#include <string>

#include "ffgl/abi.h"
#include "gl/gl.h"
#include "host/gl_context.h"
#include "plugin/fx_plugin.h"
#include "base/log.h"
#include "tests/plugin/recording_effect.h"

namespace fx::test {
namespace {

bool ensureContext() {
  static host::GlContext* context = nullptr;
  if (!context) {
    context = new host::GlContext();
    std::string error;
    if (!context->create(&error)) return false;
  }
  return context->makeCurrent();
}

// An input texture, an output framebuffer and one instance of the core test
// plugin, GL-initialised.
struct Rig {
  GLuint input = 0;
  GLuint output = 0;
  GLuint fbo = 0;
  ffgl::TextureStruct texture{1280, 720, 2048, 1024, 0};
  ffgl::TextureStruct* inputs[1] = {&texture};
  ffgl::ProcessOpenGLStruct record{1, inputs, 0};
  FxPlugin plugin{kPluginEffect};

  bool init() {
    glGenTextures(1, &input);
    glBindTexture(GL_TEXTURE_2D, input);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2048, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenTextures(1, &output);
    glBindTexture(GL_TEXTURE_2D, output);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1280, 720, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
    texture.handle = input;
    record.hostFbo = fbo;
    static_cast<RecordingEffect*>(const_cast<Effect*>(plugin.effect()))->logRenders = false;
    return plugin.initGL(ffgl::ViewportStruct{0, 0, 1280, 720}) == ffgl::kSuccess;
  }
  ~Rig() {
    plugin.deinitGL();
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &input);
    glDeleteTextures(1, &output);
  }
};

// The driver around an effect that draws nothing: log flush, checks, clock,
// frame record, framebuffer binding and the GL state reset.
void BM_EffectFrameDriverOnly(benchmark::State& state) {
  if (!ensureContext()) return state.SkipWithError("no GL context");
  Rig rig;
  if (!rig.init()) return state.SkipWithError("GL init failed");
  for (auto _ : state) benchmark::DoNotOptimize(rig.plugin.processOpenGL(rig.record));
  glFinish();
}
BENCHMARK(BM_EffectFrameDriverOnly);

// A bypass frame at 1280x720: the driver plus one full-screen copy draw,
// finished each frame.
void BM_BypassFrame720p(benchmark::State& state) {
  if (!ensureContext()) return state.SkipWithError("no GL context");
  Rig rig;
  if (!rig.init()) return state.SkipWithError("GL init failed");
  rig.plugin.setFloatParameter(static_cast<std::uint32_t>(rig.plugin.mixIndex()), 0.0f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.plugin.processOpenGL(rig.record));
    glFinish();
  }
}
BENCHMARK(BM_BypassFrame720p)->Unit(benchmark::kMicrosecond);

// The per-frame log flush with nothing queued.
void BM_FlushLogIdle(benchmark::State& state) {
  for (auto _ : state) flushLog();
}
BENCHMARK(BM_FlushLogIdle);

// A display-text request ("%.0f %%" row).
void BM_DisplayText(benchmark::State& state) {
  FxPlugin plugin(kPluginEffect);
  for (auto _ : state) benchmark::DoNotOptimize(plugin.getParameterDisplay(0));
}
BENCHMARK(BM_DisplayText);

}  // namespace
}  // namespace fx::test

BENCHMARK_MAIN();
