// The frame driver: GL initialisation, per-frame processing, the host's beat
// input and GL de-initialisation. A processed frame is a short list of steps:
// validate the host's input, advance the clock, fill the frame record
// (plugin/frame_record.h), draw (the bypass copy or the effect, after the
// analysis when the effect uses it), and hand the GL state back to the host
// (plugin/host_gl_state.h: what the driver sets for itself, and what the host
// finds afterwards).
#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "ffgl/abi.h"
#include "fx/frame.h"
#include "gl/gl.h"
#include "gl/gl_state.h"
#include "plugin/clock.h"
#include "plugin/frame_record.h"
#include "plugin/fx_plugin.h"
#include "plugin/host_gl_state.h"

namespace fx {

std::uint32_t FxPlugin::initGL(const ffgl::ViewportStruct& viewport) {
  flushLog();  // also makes this thread the GL thread
  const HostGlState host = takeOverHostGlState();
  currentViewport = viewport;
  drainGlErrors();
  bool ready = triangle_.create();
  if (ready) ready = bypass_.initGL();
  if (ready) ready = allocateWhiteMask(white_);
  if (ready && effect_) ready = effect_->initGL();
  if (ready && usesSubject()) {
    ready = subject_.initGL(white_.id, static_cast<std::int32_t>(viewport.width),
                            static_cast<std::int32_t>(viewport.height));
  }
  giveBackHostGlState(host);
  ready_ = ready;
  if (ready) return ffgl::kSuccess;
  log("%s: GL init failed", desc_.name);
  return ffgl::kFail;
}

std::uint32_t FxPlugin::processOpenGL(const ffgl::ProcessOpenGLStruct& record) {
  flushLog();
  const ffgl::TextureStruct* input = usableInput(record);
  if (!input) return ffgl::kFail;
  const FrameTime time = clock_.advance(clockSeconds());
  if (static_cast<std::int32_t>(currentViewport.width) <= 0 ||
      static_cast<std::int32_t>(currentViewport.height) <= 0) {
    return ffgl::kFail;
  }

  Frame frame = fillFrame(*input, record.hostFbo, time);
  const HostGlState host = takeOverHostGlState();
  if (frame.mix <= kBypassMix) {
    bypass_.draw(frame, triangle_);
    bypassed_ = true;
  } else {
    renderEffect(frame, time.clock);
  }
  handBackGlState(host, frame.outputFramebuffer);
  return ffgl::kSuccess;
}

// The host's tempo and bar phase, read into every frame record; values a
// host should not send leave the previous ones in force.
void FxPlugin::setBeatInfo(float newBpm, float newBarPhase) {
  if (std::isfinite(newBpm) && newBpm > 0.0f && newBpm < 1000.0f) bpm = newBpm;
  if (std::isfinite(newBarPhase) && std::fabs(newBarPhase) < 1000000.0f) {
    const float f = newBarPhase - std::floor(newBarPhase);
    barPhase = (f >= 0.0f && f < 1.0f) ? f : 0.0f;
  }
}

const ffgl::TextureStruct* FxPlugin::usableInput(const ffgl::ProcessOpenGLStruct& record) const {
  if (!ready_ || !effect_) return nullptr;
  if (record.numInputTextures == 0 || !record.inputTextures || !record.inputTextures[0]) return nullptr;
  const ffgl::TextureStruct* input = record.inputTextures[0];
  if (input->handle == 0 || input->hardwareWidth == 0 || input->hardwareHeight == 0) return nullptr;
  return input;
}

Frame FxPlugin::fillFrame(const ffgl::TextureStruct& input, GLuint outputFramebuffer, const FrameTime& time) {
  FrameInputs in;
  in.width = static_cast<std::int32_t>(currentViewport.width);
  in.height = static_cast<std::int32_t>(currentViewport.height);
  in.time = time;
  in.frameNumber = frameCounter_++;
  in.bpm = bpm;
  in.barPhase = barPhase;
  setInputTexture(in, input);
  in.whiteMask = white_.id;
  in.subject = &subject_.state();
  in.outputFramebuffer = outputFramebuffer;
  in.params = values_.data();
  in.mix = values_[static_cast<std::size_t>(mixIndex_)];
  return fx::fillFrame(in);
}

void FxPlugin::renderEffect(Frame& frame, double clock) {
  if (bypassed_) {
    effect_->reset();
    bypassed_ = false;
  }
  if (usesSubject() && effect_->wantsAnalysis(frame.params)) {
    SubjectSettings settings =
        subjectSettings(values_.data(), personIndex_, edgeSoftIndex_, (desc_.flags & kEffectUsesFace) != 0, clock);
    settings.squareWhenWideFindsNobody = (desc_.flags & kEffectFindsPeopleInWideScenes) != 0;
    settings.people.search = (desc_.flags & kEffectSearchesPeople) != 0;
    settings.people.zoom = (desc_.flags & kEffectZoomsOnPeople) != 0;
    subject_.update(frame, settings);
    frame.maskTexture = subject_.maskTexture();
    frame.maskActive = settings.mode != PersonMode::WholeFrame;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
  glViewport(0, 0, frame.width, frame.height);
  effect_->render(frame);
}

void FxPlugin::handBackGlState(const HostGlState& host, GLuint outputFramebuffer) {
  giveBackHostGlState(host);
  glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer);
}

std::uint32_t FxPlugin::deinitGL() {
  if (effect_) effect_->deinitGL();
  subject_.deinitGL();
  bypass_.deinitGL();
  triangle_.destroy();
  white_.release();
  ready_ = false;
  return ffgl::kSuccess;
}

}  // namespace fx
