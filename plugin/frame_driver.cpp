// The frame driver: GL initialisation, per-frame processing (log flush, input
// checks, clock, frame record, bypass or effect) and GL de-initialisation.
#include <cmath>

#include "ffgl/abi.h"
#include "fx/frame.h"
#include "fx/shader_source.h"
#include "gl/gl.h"
#include "gl/gl_state.h"
#include "plugin/clock.h"
#include "plugin/fx_plugin.h"
#include "plugin/log.h"

namespace fx {

namespace {

// The bypass copy: the used part of the input, unchanged.
constexpr const char* kCopyBody = R"(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() {
  fragColor = texture(uIn, clamp(vUV, 0.0, 1.0) * uMax);
}
)";

// "Mix" at or below this is treated as off: the input is copied unchanged.
constexpr float kBypassMix = 0.002f;
// Longer gaps between frames restart the effect's time at 0.
constexpr double kPauseSeconds = 1.0;
constexpr double kMaxDeltaTime = 0.25;
constexpr double kFirstDeltaTime = 1.0 / 60.0;
constexpr unsigned char kWhiteTexel = 255;

}  // namespace

std::uint32_t FxPlugin::initGL(const ffgl::ViewportStruct& viewport) {
  flushLog();  // also makes this thread the GL thread
  currentViewport = viewport;
  drainGlErrors();
  bool ready = triangle_.create();
  if (ready) ready = copyProgram_.build(kFullscreenVertexShader, withPrelude(kCopyBody).c_str(), "copy");
  if (ready) ready = white_.allocate(1, 1, GL_R8, true, false, &kWhiteTexel);
  if (ready && effect_) ready = effect_->initGL();
  if (ready && (desc_.flags & kEffectUsesSubject)) ready = subject_.initGL();
  resetGlState();
  ready_ = ready;
  if (ready) return ffgl::kSuccess;
  log("%s: GL init failed", desc_.name);
  return ffgl::kFail;
}

void FxPlugin::advanceClock(double* time, double* deltaTime, double* clock) {
  const double t = clockSeconds();
  if (timeBase_ < 0.0) {
    timeBase_ = t;
    *deltaTime = kFirstDeltaTime;
  } else {
    const double d = t - lastTime_;
    if (d > kPauseSeconds) timeBase_ = t;
    *deltaTime = d > 0.0 ? (d < kMaxDeltaTime ? d : kMaxDeltaTime) : 0.0;
  }
  lastTime_ = t;
  *time = t - timeBase_;
  *clock = t;
}

std::uint32_t FxPlugin::processOpenGL(const ffgl::ProcessOpenGLStruct& record) {
  flushLog();
  if (!ready_ || !effect_) return ffgl::kFail;
  if (record.numInputTextures == 0 || !record.inputTextures || !record.inputTextures[0]) return ffgl::kFail;
  const ffgl::TextureStruct& input = *record.inputTextures[0];
  if (input.handle == 0 || input.hardwareWidth == 0 || input.hardwareHeight == 0) return ffgl::kFail;

  Frame frame;
  double clock = 0.0;
  advanceClock(&frame.time, &frame.deltaTime, &clock);
  const auto width = static_cast<std::int32_t>(currentViewport.width);
  const auto height = static_cast<std::int32_t>(currentViewport.height);
  if (width <= 0 || height <= 0) return ffgl::kFail;

  frame.width = width;
  frame.height = height;
  frame.frameNumber = frameCounter_++;
  frame.bpm = bpm;
  frame.barPhase = barPhase;
  frame.inputTexture = input.handle;
  frame.maxU = static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth);
  frame.maxV = static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight);
  frame.maskTexture = white_.id;
  frame.maskActive = false;
  frame.subject = &subject_.state();
  frame.outputFramebuffer = record.hostFbo;
  frame.params = values_.data();
  frame.mix = values_[static_cast<std::size_t>(mixIndex_)];

  if (frame.mix <= kBypassMix) {
    glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    glUseProgram(copyProgram_.id());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
    const GLint in = copyProgram_.uniform("uIn");
    if (in >= 0) glUniform1i(in, 0);
    const GLint max = copyProgram_.uniform("uMax");
    if (max >= 0) glUniform2f(max, frame.maxU, frame.maxV);
    triangle_.draw();
    bypassed_ = true;
  } else {
    if (bypassed_) {
      effect_->reset();
      bypassed_ = false;
    }
    if ((desc_.flags & kEffectUsesSubject) && effect_->wantsAnalysis(frame.params)) {
      const auto mode = static_cast<PersonMode>(
          personIndex_ >= 0 ? std::lround(values_[static_cast<std::size_t>(personIndex_)]) : 0);
      const float edgeSoftness = edgeSoftIndex_ >= 0 ? values_[static_cast<std::size_t>(edgeSoftIndex_)] : 0.25f;
      subject_.update(frame.inputTexture, frame.maxU, frame.maxV, width, height, mode, edgeSoftness,
                      (desc_.flags & kEffectUsesFace) != 0, clock, frame.deltaTime, frame.outputFramebuffer);
      frame.maskTexture = subject_.maskTexture();
      frame.maskActive = mode != PersonMode::WholeFrame;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
    glViewport(0, 0, width, height);
    effect_->render(frame);
  }

  resetGlState();
  glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
  return ffgl::kSuccess;
}

std::uint32_t FxPlugin::deinitGL() {
  if (effect_) effect_->deinitGL();
  subject_.deinitGL();
  copyProgram_.release();
  triangle_.destroy();
  white_.release();
  ready_ = false;
  return ffgl::kSuccess;
}

}  // namespace fx
