// The records an effect reads every frame: the frame itself and what the
// subject analysis knows about the person and the face.
//
// Positions are normalised picture coordinates of the whole frame: x from 0
// (left) to 1 (right), y from 0 (bottom) to 1 (top). Boxes are x0, y0, x1, y1.
// The head radius is in units of the picture height. Luma is Rec. 709 luma of
// the un-premultiplied picture, 0..1.
#pragma once
#include <cstdint>

#include "gl/gl.h"

namespace fx {

// One analysis result.
struct SubjectResult {
  bool hasPerson = false;
  float box[4] = {0.3f, 0.1f, 0.7f, 0.9f};  // person box
  float head[3] = {0.5f, 0.8f, 0.06f};      // head centre x, y and radius
  bool hasFace = false;
  float face[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // face box
  float faceScore = 0.0f;                    // confidence of the chosen face, 0 when none
  float coverage = 0.0f;                     // fraction of pixels with mask >= 0.5
  float maskMotion = 0.0f;                   // mean absolute mask change against the previous result
  bool inputHasAlpha = false;                // more than 0.5 % of pixels have alpha below 128
  float personLum[3] = {0.1f, 0.45f, 0.9f};  // person luma at 10 %, 50 %, 90 %
  float frameLum[3] = {0.1f, 0.45f, 0.9f};   // frame luma at 10 %, 50 %, 90 %
};

// What effects read: the result fields smoothed over time, plus bookkeeping.
// Holds the defaults until the first result is taken over.
struct SubjectState {
  bool hasPerson = false;
  float box[4] = {0.3f, 0.1f, 0.7f, 0.9f};
  float head[3] = {0.5f, 0.8f, 0.06f};
  bool hasFace = false;
  float face[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float faceScore = 0.0f;
  float coverage = 0.0f;
  float maskMotion = 0.0f;
  bool inputHasAlpha = false;
  float personLum[3] = {0.1f, 0.45f, 0.9f};
  float frameLum[3] = {0.1f, 0.45f, 0.9f};
  bool valid = false;  // a result was taken over since the last GL initialisation
  double time = 0.0;   // clock time (s) at which the latest result was taken over
};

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
