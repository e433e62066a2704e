// The key's choke: the refined mask pulled in or pushed out by a few pixels
// before the key uses it, against a halo of background around the person or
// to keep hair the mask cut away.
#pragma once
#include "gl/fullscreen_triangle.h"
#include "gl/gl.h"
#include "gl/program_on_demand.h"
#include "gl/target.h"

namespace fx {

class KeyChoke {
 public:
  // At the ends of "Choke" (0 and 1) the edge moves by this much, in units of
  // the picture height: 6 pixels at 1080 rows.
  static constexpr float kReach = 6.0f / 1080.0f;

  // Releases the program and the target (context current).
  void deinitGL();
  // The mask the key uses for a frame of width x height showing mask: mask
  // itself at "Choke" 0.5 (the edge as the analysis drew it) or when the pass
  // cannot be drawn, else the choked copy, drawn now at the mask's own size
  // ("person-key-choke" is built the first time the choke is off 0.5).
  // Leaves its framebuffer, program and unit 0's texture bound.
  GLuint apply(GLuint mask, int width, int height, float choke, const FullscreenTriangle& triangle);

 private:
  ProgramOnDemand program_;  // "person-key-choke"
  Target target_;    // R8, the mask's size
};

}  // namespace fx
