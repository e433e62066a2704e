// The bypass copy: while "Mix" is practically zero the input is drawn
// unchanged, at the cost of one full-screen draw, and the effect is not run.
#pragma once
#include "fx/frame.h"
#include "gl/fullscreen_triangle.h"
#include "gl/program.h"

namespace fx {

// "Mix" at or below this is treated as off.
constexpr float kBypassMix = 0.002f;

class BypassCopy {
 public:
  // Builds the "copy" program (context current).
  bool initGL();
  void deinitGL();
  // Draws the used part of frame.inputTexture unchanged over the whole
  // output framebuffer, blending off.
  void draw(const Frame& frame, const FullscreenTriangle& triangle);

 private:
  Program program_;
};

}  // namespace fx
