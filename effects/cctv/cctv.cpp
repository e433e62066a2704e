#include "effects/cctv/cctv.h"

#include <string>

#include "effects/cctv/capture_glsl.h"
#include "effects/cctv/look_glsl.h"
#include "fx/shader_source.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl.h"

namespace fx {

namespace {

constexpr const char* kLook = "Look";
constexpr const char* kPercent = "0|100|%.0f %%";

Effect* createCctv(const EffectDesc& desc) { return new Cctv(desc); }

}  // namespace

// Display texts map the 0..1 value to what a VJ reads: camera pixel size in
// output pixels, percentages, and the camera's pictures per second.
const ParamDef kCctvParams[kCctvParamCount] = {
    {"Pixel Size", ParamKind::Range, 0.95f, kLook, nullptr, "1|16|%.1f px"},
    {"Ghosting", ParamKind::Range, 0.55f, kLook, nullptr, kPercent},
    {"Color Cast", ParamKind::Range, 0.3f, kLook, nullptr, kPercent},
    {"Noise", ParamKind::Range, 0.4f, kLook, nullptr, kPercent},
    {"Raster", ParamKind::Range, 0.5f, kLook, nullptr, kPercent},
    {"Vignette", ParamKind::Range, 0.45f, kLook, nullptr, kPercent},
    {"Frame Rate", ParamKind::Range, 0.4f, kLook, nullptr, "6|60|%.0f fps"},
    {"Scanlines", ParamKind::Range, 0.4f, kLook, nullptr, kPercent},
};

const EffectDesc kCctvEffect = {
    "Zx08",
    "Zelvo FX CCTV",
    "zelvo-fx-cctv",
    "Security-camera look: low resolution, ghosting, yellow-green cast, raster and sensor noise (Zelvo FX)",
    0,
    kCctvParams,
    kCctvParamCount,
    &createCctv,
};

namespace {

// The camera picture's texture unit in the main pass (units 0 and 1 carry the
// input and the mask).
constexpr int kCameraUnit = 4;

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
  if (targets_[0].ensure({captureWidth_, captureHeight_, GL_RGBA8})) {
    targets_[1].ensure({captureWidth_, captureHeight_, GL_RGBA8});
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
  capture_.set("uIn", 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, targets_[current_].texture.id);
  capture_.set("uPrev", 1);
  capture_.set("uMax", frame.maxU, frame.maxV);
  capture_.set("uStep", 1.0f / static_cast<float>(captureWidth_), 1.0f / static_cast<float>(captureHeight_));
  capture_.set("uGhost", cctvGhostFactor(frame.params[kCctvGhosting]));
  capture_.set("uHold", newPicture ? 0.0f : 1.0f);
  capture_.set("uReset", resetPending_ ? 1.0f : 0.0f);
  triangle().draw();

  // Held frames are copied too, so the newest picture always alternates.
  current_ = 1 - current_;
  resetPending_ = false;
}

void Cctv::setExtraUniforms(const Frame& frame, Program& program) {
  program.set("uNoiseFrame", cctvNoiseFrame(frame.time, frame.params[kCctvFrameRate]));
  const GLuint camera = targets_[current_].texture.id;
  glActiveTexture(GL_TEXTURE0 + kCameraUnit);
  glBindTexture(GL_TEXTURE_2D, camera);
  // Hard camera pixels when enlarged; minification stays linear.
  if (camera != 0) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  program.set("uCam", kCameraUnit);
  program.set("uCamSize", static_cast<float>(captureWidth_), static_cast<float>(captureHeight_));
}

}  // namespace fx
