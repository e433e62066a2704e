// What the person analysis tells an effect: one analysis result, and the
// state effects read, which is the result smoothed over time plus two fields
// of bookkeeping.
//
// Positions are normalised picture coordinates of the whole frame: x from 0
// (left) to 1 (right), y from 0 (bottom) to 1 (top). Boxes are x0, y0, x1, y1.
// The head radius is in units of the picture height. Luma is Rec. 709 luma of
// the un-premultiplied picture, 0..1. The defaults are what an effect sees
// while no analysis has run.
#pragma once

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

// What effects read: the result fields smoothed over time. Holds the defaults
// until the first result is taken over.
struct SubjectState : SubjectResult {
  bool valid = false;  // a result was taken over since the last GL initialisation
  double time = 0.0;   // clock time (s) at which the latest result was taken over
};

}  // namespace fx
