// The blur of the layer the key cuts away (the background; the person with
// "Invert"): made at a quarter of the output's size in three passes (a
// weighted reduction, then a Gaussian across and down), so its cost stays a
// small part of a frame even at radii of a few percent of the picture.
#pragma once
#include "fx/frame.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl.h"
#include "gl/program_on_demand.h"
#include "gl/target.h"

namespace fx {

class BackgroundBlur {
 public:
  // The blur's radius at "BG Blur" 1, in units of the picture height (two
  // standard deviations of the Gaussian).
  static constexpr float kRadius = 0.05f;
  // The blur is made at 1/kDivisor of the output's width and height.
  static constexpr int kDivisor = 4;

  // Releases the programs and both targets (context current).
  void deinitGL();
  // Blurs the layer of frame's input that mask does not keep (that mask
  // keeps, when inverted) by amount (0..1, above 0). The result, texture(),
  // holds premultiplied colour times the layer's coverage in rgb and alpha
  // times it in a: rgb / a is the blurred colour of the layer alone.
  // "person-key-blur-down" and "person-key-blur" are built at the first draw.
  // False when it could not be drawn. Leaves its framebuffer, program and texture
  // units 0 and 1 bound.
  bool draw(const Frame& frame, GLuint mask, float amount, bool inverted, const FullscreenTriangle& triangle);
  GLuint texture() const { return a_.texture.id; }

 private:
  ProgramOnDemand down_;  // "person-key-blur-down"
  ProgramOnDemand blur_;  // "person-key-blur"
  Target a_;      // RGBA8: the reduction, then the finished blur
  Target b_;      // RGBA8: between the two directions
};

}  // namespace fx
