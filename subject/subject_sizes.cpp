// The analysis sizes chosen from the output frame's size.
#include "subject/subject_sizes.h"

#include <algorithm>

namespace fx {

namespace {

constexpr float kWideAspect = 1.3f;
constexpr int kMaxMaskSide = 1280;

}  // namespace

SegmentationNetwork segmentationNetworkFor(int width, int height) {
  // In float on purpose: an aspect of exactly 1.3 counts as wide.
  const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
  return aspect >= kWideAspect ? SegmentationNetwork::Wide : SegmentationNetwork::Square;
}

PixelSize outputMaskSize(int width, int height) {
  // 64-bit products: a host may hand any viewport, and w * 1280 must not wrap.
  const long long w = width;
  const long long h = height;
  long long mw = h > w ? std::min(w * kMaxMaskSide / std::max(h, 1LL), w) : std::min<long long>(w, kMaxMaskSide);
  mw = std::max(mw, 1LL);
  const long long mh = std::max(h * mw / std::max(w, 1LL), 1LL);
  return PixelSize{static_cast<int>(mw), static_cast<int>(mh)};
}

}  // namespace fx
