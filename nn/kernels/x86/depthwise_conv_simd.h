#pragma once

#include "nn/kernels/kernels.h"
#include "nn/kernels/x86/lane_activation.h"

// Vectorised DepthwiseConv body, instantiated by depthwise_conv_sse.cpp and
// depthwise_conv_avx2.cpp. Channels run S::kWidth at a time with the
// accumulators in registers; each value starts at its bias and takes the taps
// in the order ky, kx, as in the scalar definition. Leftover channels run four
// wide (S::Half) where S is wider, and the last one to three use the scalar
// formula.

namespace fx::kernels {
namespace {

template <class S, int B>
inline void depthwiseBlock(const float* in, int32_t inW, int32_t c, int64_t y0, int64_t x0, TapRange rows,
                           TapRange cols, int32_t kw, const float* weights, const float* bias, float* dst,
                           int32_t activation) {
  using V = typename S::V;
  V acc[B];
  for (int b = 0; b < B; ++b) acc[b] = S::load(bias + b * S::kWidth);
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(y0 + ky);
    for (int32_t kx = cols.first; kx < cols.last; ++kx) {
      const size_t ix = static_cast<size_t>(x0 + kx);
      const float* src = in + (iy * inW + ix) * c;
      const float* w = weights + (static_cast<size_t>(ky) * kw + kx) * c;
      for (int b = 0; b < B; ++b) {
        acc[b] = S::add(acc[b], S::mul(S::load(src + b * S::kWidth), S::load(w + b * S::kWidth)));
      }
    }
  }
  for (int b = 0; b < B; ++b) S::store(dst + b * S::kWidth, activateLanes<S>(acc[b], activation));
}

// P output pixels of one row whose windows lie wholly inside the input
// (pixel p starts at column x0 + p * strideX), B vectors of channels: each
// weight vector is loaded once for all P pixels.
template <class S, int P, int B>
inline void depthwiseInterior(const float* in, int32_t inW, int32_t c, int64_t y0, TapRange rows, int64_t x0,
                              int32_t strideX, int32_t kw, const float* weights, const float* bias, float* dst,
                              int32_t activation) {
  using V = typename S::V;
  V acc[P][B];
  for (int b = 0; b < B; ++b) {
    const V start = S::load(bias + b * S::kWidth);
    for (int p = 0; p < P; ++p) acc[p][b] = start;
  }
  const size_t pixelStep = static_cast<size_t>(strideX) * c;
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(y0 + ky);
    for (int32_t kx = 0; kx < kw; ++kx) {
      const float* src = in + (iy * inW + static_cast<size_t>(x0 + kx)) * c;
      const float* w = weights + (static_cast<size_t>(ky) * kw + kx) * c;
      V wv[B];
      for (int b = 0; b < B; ++b) wv[b] = S::load(w + b * S::kWidth);
      for (int p = 0; p < P; ++p) {
        for (int b = 0; b < B; ++b) {
          acc[p][b] = S::add(acc[p][b], S::mul(S::load(src + p * pixelStep + b * S::kWidth), wv[b]));
        }
      }
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int b = 0; b < B; ++b) {
      S::store(dst + static_cast<size_t>(p) * c + b * S::kWidth, activateLanes<S>(acc[p][b], activation));
    }
  }
}

// Scalar formula for channel k of one output pixel.
inline float depthwiseChannel(const float* in, int32_t inW, int32_t c, int64_t y0, int64_t x0, TapRange rows,
                              TapRange cols, int32_t kw, const float* weights, float bias, int32_t k) {
  float acc = bias;
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(y0 + ky);
    for (int32_t kx = cols.first; kx < cols.last; ++kx) {
      const size_t ix = static_cast<size_t>(x0 + kx);
      acc += in[(iy * inW + ix) * c + k] * weights[(static_cast<size_t>(ky) * kw + kx) * c + k];
    }
  }
  return acc;
}

template <class S>
void depthwiseConvSimd(const KernelArgs& args) {
  constexpr int32_t kW = S::kWidth;
  constexpr int kPixels = 4;
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t c = out.c;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  const int32_t sx = op.strideX;
  const int32_t act = op.activation;
  if (elementCount(out) == 0) return;

  const int32_t padTop = leadingPad(in.h, out.h, op.strideY, kh, op.padding);
  const int32_t padLeft = leadingPad(in.w, out.w, sx, kw, op.padding);
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const int64_t y0 = static_cast<int64_t>(oy) * op.strideY - padTop;
    const TapRange rows = tapRange(y0, kh, in.h);
    int32_t ox = 0;
    while (ox < out.w) {
      const int64_t x0 = static_cast<int64_t>(ox) * sx - padLeft;
      const TapRange cols = tapRange(x0, kw, in.w);
      float* dst = out.data + (static_cast<size_t>(oy) * out.w + ox) * c;
      const int64_t lastX0 = x0 + static_cast<int64_t>(kPixels - 1) * sx;
      if (cols.first == 0 && cols.last == kw && ox + kPixels <= out.w && lastX0 + kw <= in.w) {
        // A run of pixels whose windows lie inside the input columns.
        int32_t k = 0;
        for (; k + 2 * kW <= c; k += 2 * kW) {
          depthwiseInterior<S, kPixels, 2>(in.data + k, in.w, c, y0, rows, x0, sx, kw, args.weights + k, args.bias + k,
                                           dst + k, act);
        }
        for (; k + kW <= c; k += kW) {
          depthwiseInterior<S, kPixels, 1>(in.data + k, in.w, c, y0, rows, x0, sx, kw, args.weights + k, args.bias + k,
                                           dst + k, act);
        }
        for (; k + 4 <= c; k += 4) {
          depthwiseInterior<typename S::Half, kPixels, 1>(in.data + k, in.w, c, y0, rows, x0, sx, kw, args.weights + k,
                                                          args.bias + k, dst + k, act);
        }
        for (; k < c; ++k) {
          for (int p = 0; p < kPixels; ++p) {
            dst[static_cast<size_t>(p) * c + k] =
                activate(depthwiseChannel(in.data, in.w, c, y0, x0 + static_cast<int64_t>(p) * sx, rows, cols, kw,
                                          args.weights, args.bias[k], k),
                         act);
          }
        }
        ox += kPixels;
        continue;
      }
      int32_t k = 0;
      for (; k + 4 * kW <= c; k += 4 * kW) {
        depthwiseBlock<S, 4>(in.data + k, in.w, c, y0, x0, rows, cols, kw, args.weights + k, args.bias + k, dst + k,
                             act);
      }
      for (; k + kW <= c; k += kW) {
        depthwiseBlock<S, 1>(in.data + k, in.w, c, y0, x0, rows, cols, kw, args.weights + k, args.bias + k, dst + k,
                             act);
      }
      for (; k + 4 <= c; k += 4) {
        depthwiseBlock<typename S::Half, 1>(in.data + k, in.w, c, y0, x0, rows, cols, kw, args.weights + k,
                                            args.bias + k, dst + k, act);
      }
      for (; k < c; ++k) {
        dst[k] =
            activate(depthwiseChannel(in.data, in.w, c, y0, x0, rows, cols, kw, args.weights, args.bias[k], k), act);
      }
      ++ox;
    }
  }
}

}  // namespace
}  // namespace fx::kernels
