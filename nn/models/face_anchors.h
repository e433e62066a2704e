#pragma once

// Anchors of the built-in face detector (fx::models::faceDetection). Output
// row i of both face outputs belongs to anchor i, whose centre is given here
// in crop coordinates: 0..1 across the network's input square, x to the
// right, y down. Anchors 0..511 lie on a 16x16 grid, two per cell; 512..895
// on an 8x8 grid, six per cell; cells in row-major order. A regressed box
// is the anchor centre moved by the first two regressor values and sized by
// the next two (both in input pixels, 128 per crop).

namespace fx::models {

constexpr int kFaceAnchorCount = 896;

struct FaceAnchor {
  float x;
  float y;
};

// Centre of anchor `index` (0 <= index < kFaceAnchorCount).
constexpr FaceAnchor faceAnchor(int index) {
  const bool fine = index < 512;
  const int size = fine ? 16 : 8;
  const int cell = fine ? index / 2 : (index - 512) / 6;
  return {(static_cast<float>(cell % size) + 0.5f) / static_cast<float>(size),
          (static_cast<float>(cell / size) + 0.5f) / static_cast<float>(size)};
}

// Writes all anchor centres: xy[2 * i] = x, xy[2 * i + 1] = y of anchor i
// (2 * kFaceAnchorCount floats). Allocates nothing.
void faceAnchors(float* xy);

}  // namespace fx::models
