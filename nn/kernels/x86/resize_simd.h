#pragma once

#include "nn/kernels/kernels.h"
#include "nn/kernels/resize_sampling.h"

// Vectorised bilinear Resize body, instantiated by resize_sse.cpp and
// resize_avx2.cpp. Sample positions and weights come from the same helpers as
// the scalar kernel, and each lane evaluates the same four-term sum in the
// same order, so the results are bit-identical. Nearest neighbour is a copy
// and stays with the scalar kernel.

namespace fx::kernels {
namespace {

template <class S>
void resizeSimd(const KernelArgs& args) {
  using V = typename S::V;
  constexpr int32_t kW = S::kWidth;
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
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const LinearSample y = linearSample(oy, scaleY, halfPixel, in.h);
    const float wy0 = 1.0f - y.d;
    const float wy1 = y.d;
    const V vy0 = S::broadcast(wy0);
    const V vy1 = S::broadcast(wy1);
    const float* row0 = in.data + static_cast<size_t>(y.i0) * in.w * c;
    const float* row1 = in.data + static_cast<size_t>(y.i1) * in.w * c;
    for (int32_t ox = 0; ox < out.w; ++ox) {
      const LinearSample x = linearSample(ox, scaleX, halfPixel, in.w);
      const float wx0 = 1.0f - x.d;
      const float wx1 = x.d;
      const V vx0 = S::broadcast(wx0);
      const V vx1 = S::broadcast(wx1);
      const float* v00 = row0 + static_cast<size_t>(x.i0) * c;
      const float* v01 = row0 + static_cast<size_t>(x.i1) * c;
      const float* v10 = row1 + static_cast<size_t>(x.i0) * c;
      const float* v11 = row1 + static_cast<size_t>(x.i1) * c;
      float* dst = out.data + (static_cast<size_t>(oy) * out.w + ox) * c;
      int32_t k = 0;
      for (; k + kW <= c; k += kW) {
        V r = S::mul(S::mul(S::load(v00 + k), vy0), vx0);
        r = S::add(r, S::mul(S::mul(S::load(v01 + k), vy0), vx1));
        r = S::add(r, S::mul(S::mul(S::load(v10 + k), vy1), vx0));
        r = S::add(r, S::mul(S::mul(S::load(v11 + k), vy1), vx1));
        S::store(dst + k, r);
      }
      for (; k < c; ++k) {
        dst[k] = (v00[k] * wy0) * wx0 + (v01[k] * wy0) * wx1 + (v10[k] * wy1) * wx0 + (v11[k] * wy1) * wx1;
      }
    }
  }
}

}  // namespace
}  // namespace fx::kernels
