#pragma once

#include <cmath>
#include <cstdint>

// Source positions of a resize, shared by the scalar and vectorised kernels so
// that both sample exactly the same places with the same weights.

namespace fx::kernels {

// Nearest neighbour: output index o of outSize reads floor(inSize * o / outSize).
inline int32_t nearestSource(int32_t o, int32_t inSize, int32_t outSize) {
  const int64_t s = static_cast<int64_t>(inSize) * o / outSize;
  return static_cast<int32_t>(s < inSize - 1 ? s : inSize - 1);
}

// Ratio of input to output size as a float32 division; with align-corners the
// end points map onto each other instead.
inline float linearScale(int32_t inSize, int32_t outSize, bool alignCorners) {
  if (alignCorners && outSize > 1) {
    return static_cast<float>(inSize - 1) / static_cast<float>(outSize - 1);
  }
  return static_cast<float>(inSize) / static_cast<float>(outSize);
}

// The two neighbouring source indices of output index o and the weight d of
// the second one (the first gets 1 - d). Indices are clamped to the input;
// d is measured from the clamped first index, so a sample before the first
// position gets a negative d and returns the edge value.
struct LinearSample {
  int32_t i0;
  int32_t i1;
  float d;
};

inline LinearSample linearSample(int32_t o, float scale, bool halfPixel, int32_t inSize) {
  const float f = halfPixel ? (static_cast<float>(o) + 0.5f) * scale - 0.5f : static_cast<float>(o) * scale;
  const float last = static_cast<float>(inSize - 1);
  float lo = std::floor(f);
  float hi = std::ceil(f);
  lo = lo < 0.0f ? 0.0f : (lo > last ? last : lo);
  hi = hi < 0.0f ? 0.0f : (hi > last ? last : hi);
  return {static_cast<int32_t>(lo), static_cast<int32_t>(hi), f - lo};
}

}  // namespace fx::kernels
