#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nn/kernels/kernels.h"
#include "nn/kernels/resize_sampling.h"

// Vectorised bilinear Resize body, instantiated by resize_sse.cpp and
// resize_avx2.cpp. Sample positions and weights come from the same helpers as
// the scalar kernel, and each lane evaluates the same four-term sum in the
// same order, so the results are bit-identical. Nearest neighbour is a copy
// and stays with the scalar kernel.

namespace fx::kernels {
namespace {

// The four corner pointers and weights of one output pixel.
struct BilinearTaps {
  const float* v00;
  const float* v01;
  const float* v10;
  const float* v11;
  float wy0, wy1, wx0, wx1;
};

// Channels k.. of one output pixel: S::kWidth at a time, then the narrower
// lane types, then one by one.
template <class S>
inline void bilinearChannels(const BilinearTaps& t, float* dst, int32_t c, int32_t k) {
  using V = typename S::V;
  const V vy0 = S::broadcast(t.wy0), vy1 = S::broadcast(t.wy1);
  const V vx0 = S::broadcast(t.wx0), vx1 = S::broadcast(t.wx1);
  for (; k + S::kWidth <= c; k += S::kWidth) {
    V r = S::mul(S::mul(S::load(t.v00 + k), vy0), vx0);
    r = S::add(r, S::mul(S::mul(S::load(t.v01 + k), vy0), vx1));
    r = S::add(r, S::mul(S::mul(S::load(t.v10 + k), vy1), vx0));
    r = S::add(r, S::mul(S::mul(S::load(t.v11 + k), vy1), vx1));
    S::store(dst + k, r);
  }
  if constexpr (!std::is_same_v<typename S::Half, S>) {
    bilinearChannels<typename S::Half>(t, dst, c, k);
  } else {
    for (; k < c; ++k) {
      dst[k] = (t.v00[k] * t.wy0) * t.wx0 + (t.v01[k] * t.wy0) * t.wx1 + (t.v10[k] * t.wy1) * t.wx0 +
               (t.v11[k] * t.wy1) * t.wx1;
    }
  }
}

template <class S>
void resizeSimd(const KernelArgs& args) {
  const OpDesc& op = *args.op;
  if (resizeNearest(op)) {
    resize(args);
    return;
  }
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t c = out.c;
  if (elementCount(out) == 0) return;

  const bool alignCorners = resizeAlignCorners(op);
  const bool halfPixel = resizeHalfPixel(op);
  const float scaleY = linearScale(in.h, out.h, alignCorners);
  const float scaleX = linearScale(in.w, out.w, alignCorners);
  // The column samples are the same for every row: worked out once for the
  // first kSavedColumns columns.
  constexpr int32_t kSavedColumns = 1024;
  LinearSample columns[kSavedColumns];
  for (int32_t ox = 0; ox < out.w && ox < kSavedColumns; ++ox) columns[ox] = linearSample(ox, scaleX, halfPixel, in.w);
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const LinearSample y = linearSample(oy, scaleY, halfPixel, in.h);
    const float wy0 = 1.0f - y.d;
    const float wy1 = y.d;
    const float* row0 = in.data + static_cast<size_t>(y.i0) * in.w * c;
    const float* row1 = in.data + static_cast<size_t>(y.i1) * in.w * c;
    for (int32_t ox = 0; ox < out.w; ++ox) {
      const LinearSample x = ox < kSavedColumns ? columns[ox] : linearSample(ox, scaleX, halfPixel, in.w);
      const BilinearTaps t{row0 + static_cast<size_t>(x.i0) * c,
                           row0 + static_cast<size_t>(x.i1) * c,
                           row1 + static_cast<size_t>(x.i0) * c,
                           row1 + static_cast<size_t>(x.i1) * c,
                           wy0,
                           wy1,
                           1.0f - x.d,
                           x.d};
      bilinearChannels<S>(t, out.data + (static_cast<size_t>(oy) * out.w + ox) * c, c, 0);
    }
  }
}

}  // namespace
}  // namespace fx::kernels
