#include "effects/cctv/cctv.h"

#include <string>

#include "effects/cctv/capture_glsl.h"
#include "effects/cctv/cctv_params.h"
#include "effects/cctv/look_glsl.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl.h"
#include "fx/shader_source.h"

namespace fx {

namespace {

// The camera picture's texture unit in the main pass (units 0 and 1 carry the
// input and the mask).
constexpr int kCameraUnit = 4;

void setInt(Program& program, const char* name, int value) {
  const GLint location = program.uniform(name);
  if (location >= 0) glUniform1i(location, value);
}

void setFloat(Program& program, const char* name, float value) {
  const GLint location = program.uniform(name);
  if (location >= 0) glUniform1f(location, value);
}

void setVec2(Program& program, const char* name, float x, float y) {
  const GLint location = program.uniform(name);
  if (location >= 0) glUniform2f(location, x, y);
}

}  // namespace

Cctv::Cctv(const EffectDesc& desc) : PassEffect(kCctvLookSource, desc) {}

void Cctv::reset() {
  resetPending_ = true;
  lastCaptureTime_ = -1.0;
}

bool Cctv::initExtraGL() {
  const std::string fragment = withPrelude(kCctvCaptureBody);
  return capture_.build(kFullscreenVertexShader, fragment.c_str(), "cctv-cap");
}

void Cctv::deinitExtraGL() {
  capture_.release();
  targets_[0].release();
  targets_[1].release();
  resetPending_ = true;
}

void Cctv::prePass(const Frame& frame) {
  const CaptureSize size = cctvCaptureSize(frame.width, frame.height, frame.params[kCctvPixelSize]);
  captureWidth_ = size.width;
  captureHeight_ = size.height;

  // A target about to be made anew starts transparent black: no trail to
  // blend with, so the camera starts afresh.
  const Target& first = targets_[0];
  if (first.framebuffer == 0 || first.texture.id == 0 || first.texture.width != captureWidth_ ||
      first.texture.height != captureHeight_ || first.texture.format != GL_RGBA8) {
    resetPending_ = true;
  }
  if (targets_[0].ensure(captureWidth_, captureHeight_, GL_RGBA8, true, false)) {
    targets_[1].ensure(captureWidth_, captureHeight_, GL_RGBA8, true, false);
  }

  // Camera clock: a new picture once the interval has passed since the last
  // one, or when the time base restarted. No remainder is carried over.
  const double interval = cctvCameraInterval(frame.params[kCctvFrameRate]);
  const bool newPicture =
      frame.time - lastCaptureTime_ >= interval || frame.time < lastCaptureTime_;
  if (newPicture) lastCaptureTime_ = frame.time;

  glDisable(GL_BLEND);
  // A failed target falls back to the output, which the main pass overwrites.
  targets_[1 - current_].bind(frame.outputFramebuffer);
  glViewport(0, 0, captureWidth_, captureHeight_);

  glUseProgram(capture_.id());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
  setInt(capture_, "uIn", 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, targets_[current_].texture.id);
  setInt(capture_, "uPrev", 1);
  setVec2(capture_, "uMax", frame.maxU, frame.maxV);
  setVec2(capture_, "uStep", 1.0f / static_cast<float>(captureWidth_),
          1.0f / static_cast<float>(captureHeight_));
  setFloat(capture_, "uGhost", cctvGhostFactor(frame.params[kCctvGhosting]));
  setFloat(capture_, "uHold", newPicture ? 0.0f : 1.0f);
  setFloat(capture_, "uReset", resetPending_ ? 1.0f : 0.0f);
  triangle().draw();

  // Held frames are copied too, so the newest picture always alternates.
  current_ = 1 - current_;
  resetPending_ = false;
}

void Cctv::setExtraUniforms(const Frame& frame, Program& program) {
  (void)frame;
  const GLuint camera = targets_[current_].texture.id;
  glActiveTexture(GL_TEXTURE0 + kCameraUnit);
  glBindTexture(GL_TEXTURE_2D, camera);
  // Hard camera pixels when enlarged; minification stays linear.
  if (camera != 0) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  setInt(program, "uCam", kCameraUnit);
  setVec2(program, "uCamSize", static_cast<float>(captureWidth_),
          static_cast<float>(captureHeight_));
}

}  // namespace fx
