// The CCTV effect: each frame a camera capture pass turns the input into a
// low-resolution picture, taken at the "Frame Rate" and trailed by
// "Ghosting", in one of two ping-pong targets; the main pass then draws the
// security-camera look over it and mixes with the source by "Mix". Its
// descriptor, with the parameter rows, opens effects/cctv/cctv.cpp.
#pragma once
#include "effects/cctv/camera.h"
#include "fx/effect_desc.h"
#include "fx/pass_effect.h"
#include "gl/program.h"
#include "gl/target.h"

namespace fx {

// The effect "Zelvo FX CCTV": identity, its eight rows, no analysis.
extern const EffectDesc kCctvEffect;

// The rows, in the order of the values the host hands the effect and of the
// shader array uP (the look shader reads them by name: pColorCast, ...).
enum CctvParam : int {
  kCctvPixelSize = 0,  // "Pixel Size": camera pixel size (capture pass)
  kCctvGhosting = 1,   // "Ghosting": ghost trail of earlier camera pictures (capture pass)
  kCctvColorCast = 2,  // "Color Cast": palette grade amount (look)
  kCctvNoise = 3,      // "Noise": sensor noise amount (look)
  kCctvRaster = 4,     // "Raster": raster lines and rolling bar depth (look)
  kCctvVignette = 5,   // "Vignette": vignette depth (look)
  kCctvFrameRate = 6,  // "Frame Rate": camera picture rate and noise rate, 6..60 per second
  kCctvScanlines = 7,  // "Scanlines": fine vertical stripe depth (look)
  kCctvParamCount = 8,
};

extern const ParamDef kCctvParams[kCctvParamCount];

class Cctv : public PassEffect {
 public:
  // desc names the main program and gives the rows the look reads (normally
  // kCctvEffect). Makes no GL object.
  explicit Cctv(const EffectDesc& desc);

  // The next capture takes the fresh picture alone and the camera clock
  // restarts. Targets, their content and which one is newest stay.
  void reset() override;

  // The target holding the newest camera picture, and the camera size last
  // computed (for tools and tests that look at the camera itself).
  const Target& cameraTarget() const { return targets_[current_]; }
  CaptureSize captureSize() const { return CaptureSize{captureWidth_, captureHeight_}; }

 protected:
  bool initExtraGL() override;
  void deinitExtraGL() override;
  void prePass(const Frame& frame) override;
  void setExtraUniforms(const Frame& frame, Program& program) override;

 private:
  Program capture_;       // "cctv-cap"
  Target targets_[2];     // ping-pong camera pictures, GL_RGBA8
  int current_ = 0;       // which target holds the newest camera picture
  bool resetPending_ = true;
  int captureWidth_ = 16;
  int captureHeight_ = 16;
  double lastCaptureTime_ = -1.0;  // frame time of the last new picture
};

}  // namespace fx
