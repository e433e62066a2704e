/*
 * Fills a caller's interleaved x, y table by evaluating the constexpr faceAnchor per index.
 */
#include "nn/models/face_anchors.h"

namespace fx::models {

void faceAnchors(float* xy) {
  for (int i = 0; i < kFaceAnchorCount; ++i) {
    const FaceAnchor a = faceAnchor(i);
    xy[2 * i] = a.x;
    xy[2 * i + 1] = a.y;
  }
}

}  // namespace fx::models
