// The CCTV effect: each frame a camera capture pass turns the input into a
// low-resolution picture, taken at the "Frame Rate" and trailed by
// "Ghosting", in one of two ping-pong targets; the main pass then draws the
// security-camera look over it and mixes with the source by "Mix".
#pragma once
#include "effects/cctv/camera.h"
#include "fx/effect_desc.h"
#include "fx/pass_effect.h"
#include "gl/program.h"
#include "gl/target.h"

namespace fx {

class Cctv : public PassEffect {
 public:
  // desc names the main program and gives the number of uploaded parameters;
  // the plugin build passes its own descriptor. Makes no GL object.
  explicit Cctv(const EffectDesc& desc = kPluginEffect);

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

// The factory for an effect descriptor: a Cctv for this plugin build.
inline Effect* createCctv() { return new Cctv(); }

}  // namespace fx
