// Face search on the 128 x 128 crop around where the face is expected, and the
// choice of the next crop, around the network run.
//
// The face network scores 896 fixed anchors; exactly one anchor, the most
// confident above one half, decides the face box. Crop coordinates run from
// (0, 0) at the top-left to (1, 1) at the bottom-right; picture coordinates
// have y up.
#pragma once
#include <cstdint>

#include "fx/subject_state.h"
#include "nn/models/face_anchors.h"
#include "subject/subject_sizes.h"

namespace fx {

// One score and one row of regressors per anchor (nn/models/face_anchors.h).
constexpr int32_t kFaceAnchorCount = models::kFaceAnchorCount;
constexpr int32_t kFaceRegressorsPerAnchor = 16;

// The part of the picture the face crop shows: lower-left corner, width and
// height in picture coordinates. May reach beyond the picture.
struct FaceRegion {
  float x0 = 0.35f;
  float y0 = 0.55f;
  float width = 0.3f;
  float height = 0.3f;
};

// Writes the face network input (128 * 128 * 3 floats, NHWC, byte * 2 / 255 - 1)
// from the crop's RGBA bytes stored bottom row first, so tensor row 0 is the
// top of the crop. Alpha is ignored.
void fillFaceInput(const std::uint8_t* cropRgba, float* input);

// Picks the most confident anchor from the network's score logits (one per
// anchor) and regressors (kFaceRegressorsPerAnchor per anchor, the first four
// being centre offset x, y, width and height in crop pixels) and maps its box
// through `region` into picture coordinates. Sets hasFace, face and faceScore;
// without an anchor above one half they are false, zero and 0.
void searchFace(const float* scores, const float* regressors, const float* anchorXY, const FaceRegion& region,
                SubjectResult& result);

// The region for the next crop, square in pixels, centred on the face when the
// result has one and on the head otherwise. frameAspect is the picture's width
// / height. A result without a person leaves the region as it is.
void nextFaceRegion(const SubjectResult& result, float frameAspect, FaceRegion& region);

}  // namespace fx
