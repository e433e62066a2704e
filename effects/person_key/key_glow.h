// The key's glow: how much person is near each pixel, the mask blurred over
// two rings at a radius "Outline" sets, at a quarter of the output's size (it
// is soft anyway). The main pass traces it in "Outline Hue" just outside the
// kept layer.
#pragma once
#include "gl/fullscreen_triangle.h"
#include "gl/gl.h"
#include "gl/program_on_demand.h"
#include "gl/target.h"

namespace fx {

class KeyGlow {
 public:
  // The glow is drawn at 1/kDivisor of the output's width and height.
  static constexpr int kDivisor = 4;

  // Releases the program and the target (context current).
  void deinitGL();
  // Draws the glow of mask for an output of width x height at "Outline"
  // outline (above 0), building "person-key-glow" the first time. Leaves its
  // framebuffer, program and unit 0's texture bound; draws nothing when the
  // program or the target cannot be made.
  void draw(GLuint mask, int width, int height, float outline, const FullscreenTriangle& triangle);
  // The glow drawn last; `fallback` while there is none.
  GLuint textureOr(GLuint fallback) const { return target_.usable() ? target_.texture.id : fallback; }

 private:
  ProgramOnDemand program_;  // "person-key-glow"
  Target target_;    // R8, a quarter of the output size
};

}  // namespace fx
