// The record an effect reads every frame. What the person analysis knows
// about the person and the face is in fx/subject_state.h.
#pragma once
#include <cstdint>

#include "fx/subject_state.h"
#include "gl/gl.h"

namespace fx {

// One processed frame, built afresh by the host driver and read (never kept)
// by the effect.
struct Frame {
  std::int32_t width = 0;        // output width in pixels (> 0 when rendering)
  std::int32_t height = 0;       // output height in pixels (> 0 when rendering)
  double time = 0.0;             // seconds since the instance's time base
  double deltaTime = 0.0;        // seconds since the previous frame, 0..0.25
  std::int64_t frameNumber = 0;  // frames processed before this one
  float bpm = 120.0f;            // host tempo
  float barPhase = 0.0f;         // host bar phase 0..1
  GLuint inputTexture = 0;       // the host's first input texture (premultiplied)
  float maxU = 1.0f;             // used fraction of the input texture horizontally
  float maxV = 1.0f;             // used fraction of the input texture vertically
  GLuint maskTexture = 0;        // subject mask (red), or the 1x1 white texture
  bool maskActive = false;       // the mask separates a person
  const SubjectState* subject = nullptr;  // the instance's subject state
  GLuint outputFramebuffer = 0;  // host framebuffer of this call (0 is valid)
  const float* params = nullptr; // parameter values: the effect's rows, then "Mix", ...
  float mix = 1.0f;              // the current "Mix" value
};

}  // namespace fx
