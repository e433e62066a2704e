#include "subject/face_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace fx {
namespace {

// byte * 2 / 255 - 1 for every byte, computed once at compile time.
constexpr std::array<float, 256> makeSignedUnitTable() {
  std::array<float, 256> table{};
  for (int i = 0; i < 256; ++i) {
    table[static_cast<std::size_t>(i)] = static_cast<float>(i) * 2.0f / 255.0f - 1.0f;
  }
  return table;
}
constexpr std::array<float, 256> kByteToSignedUnit = makeSignedUnitTable();

}  // namespace

void fillFaceInput(const std::uint8_t* cropRgba, float* input) {
  for (int32_t r = 0; r < kFaceCropSize; ++r) {
    const std::uint8_t* src = cropRgba + static_cast<std::size_t>(kFaceCropSize - 1 - r) * kFaceCropSize * 4;
    float* dst = input + static_cast<std::size_t>(r) * kFaceCropSize * 3;
    for (int32_t x = 0; x < kFaceCropSize; ++x) {
      dst[0] = kByteToSignedUnit[src[0]];
      dst[1] = kByteToSignedUnit[src[1]];
      dst[2] = kByteToSignedUnit[src[2]];
      src += 4;
      dst += 3;
    }
  }
}

void searchFace(const float* scores, const float* regressors, const float* anchorXY, const FaceRegion& region,
                SubjectResult& result) {
  float best = 0.5f;
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  for (int32_t a = 0; a < kFaceAnchorCount; ++a) {
    // The clamp keeps the exponential finite; a logit of 100 is certainty.
    const float s = std::clamp(scores[a], -100.0f, 100.0f);
    const float p = 1.0f / (1.0f + std::exp(-s));
    // Strictly greater: of equal scores the lower anchor keeps the face.
    if (!(p > best)) continue;
    best = p;
    const float* g = regressors + static_cast<std::size_t>(a) * kFaceRegressorsPerAnchor;
    const float size = static_cast<float>(kFaceCropSize);
    const float cx = anchorXY[2 * a] + g[0] / size;
    const float cy = anchorXY[2 * a + 1] + g[1] / size;
    const float halfWidth = g[2] / size * 0.5f;
    const float halfHeight = g[3] / size * 0.5f;
    left = cx - halfWidth;
    right = cx + halfWidth;
    top = cy - halfHeight;
    bottom = cy + halfHeight;
  }
  if (!(best > 0.5f)) {
    result.hasFace = false;
    std::fill(std::begin(result.face), std::end(result.face), 0.0f);
    result.faceScore = 0.0f;
    return;
  }
  // The crop's y runs down, the picture's up.
  result.hasFace = true;
  result.faceScore = best;
  result.face[0] = region.x0 + region.width * left;
  result.face[1] = region.y0 + region.height * (1.0f - bottom);
  result.face[2] = region.x0 + region.width * right;
  result.face[3] = region.y0 + region.height * (1.0f - top);
}

void nextFaceRegion(const SubjectResult& result, float frameAspect, FaceRegion& region) {
  if (!result.hasPerson) return;
  float cx, cy, size;
  if (result.hasFace) {
    cx = (result.face[0] + result.face[2]) / 2.0f;
    cy = (result.face[1] + result.face[3]) / 2.0f;
    const float half = (result.face[3] - result.face[1]) / 2.0f;
    size = half < 0.01f ? 0.06f : 4.2f * half;
  } else {
    cx = result.head[0];
    cy = result.head[1];
    size = 4.2f * result.head[2];
  }
  // Roomy enough for the whole face with some margin, never below a useful
  // crop and never taller than the picture.
  if (size >= 1.0f) {
    size = 1.0f;
  } else if (!(size > 0.06f)) {
    size = 0.06f;
  }
  // Square in pixels: the same number of pixels wide as high.
  const float aspect = frameAspect > 0.1f ? frameAspect : 0.1f;
  const float width = size / aspect;
  region.x0 = cx - width / 2.0f;
  region.y0 = cy - size / 2.0f;
  region.width = width;
  region.height = size;
}

}  // namespace fx
