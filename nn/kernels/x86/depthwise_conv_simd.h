#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nn/kernels/kernels.h"
#include "nn/kernels/x86/output_lanes.h"

// Vectorised DepthwiseConv body, instantiated by depthwise_conv_sse.cpp,
// depthwise_conv_avx2.cpp and depthwise_conv_avx512.cpp. Channels run
// S::kWidth at a time with the accumulators in registers; each value starts
// at its bias and takes the taps in the order ky, kx, as in the scalar
// definition. Runs of S::kPixelBlock output pixels whose windows lie inside
// the input share their loads: with the common 3- and 5-wide windows at
// stride 1 or 2, one kernel row's weight vectors stay in registers and each
// input vector of that row is loaded once for every pixel whose window covers
// it. Leftover channels run in the narrower lane types, the last one to three
// with the scalar formula; lane types with masks (AVX-512) take them as one
// partial vector.

namespace fx::kernels {
namespace {

// The input rows, output and channel count a depthwise kernel works on.
struct DepthwiseFrame {
  const float* in;
  int32_t inW;
  int32_t c;  // channels of input and output
  const float* weights;
  const float* bias;
  float* out;
  const OutputStage* stage;
};

// B vectors of channels (from k) of one output pixel over its kept taps.
template <class S, int B, bool kPart = false>
inline void depthwiseBlock(const DepthwiseFrame& f, int64_t y0, int64_t x0, TapRange rows, TapRange cols, int32_t kw,
                           size_t pixel, int32_t k, int n = S::kWidth) {
  using V = typename S::V;
  V acc[B];
#pragma GCC unroll 32
  for (int b = 0; b < B; ++b) acc[b] = loadLanes<S, kPart>(f.bias + k + b * S::kWidth, n);
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(y0 + ky);
    for (int32_t kx = cols.first; kx < cols.last; ++kx) {
      const size_t ix = static_cast<size_t>(x0 + kx);
      const float* src = f.in + (iy * f.inW + ix) * f.c + k;
      const float* w = f.weights + (static_cast<size_t>(ky) * kw + kx) * f.c + k;
#pragma GCC unroll 32
      for (int b = 0; b < B; ++b) {
        acc[b] = S::add(acc[b],
                        S::mul(loadLanes<S, kPart>(src + b * S::kWidth, n), loadLanes<S, kPart>(w + b * S::kWidth, n)));
      }
    }
  }
#pragma GCC unroll 32
  for (int b = 0; b < B; ++b) {
    storeLanes<S, kPart>(*f.stage, f.out, pixel * f.c + k + b * S::kWidth, k + b * S::kWidth, acc[b], n);
  }
}

// Scalar formula for channel k of one output pixel.
inline float depthwiseChannel(const DepthwiseFrame& f, int64_t y0, int64_t x0, TapRange rows, TapRange cols, int32_t kw,
                              int32_t k) {
  float acc = f.bias[k];
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(y0 + ky);
    for (int32_t kx = cols.first; kx < cols.last; ++kx) {
      const size_t ix = static_cast<size_t>(x0 + kx);
      acc += f.in[(iy * f.inW + ix) * f.c + k] * f.weights[(static_cast<size_t>(ky) * kw + kx) * f.c + k];
    }
  }
  return acc;
}

// Channels k.. of one output pixel.
template <class S>
inline void depthwisePixel(const DepthwiseFrame& f, int64_t y0, int64_t x0, TapRange rows, TapRange cols, int32_t kw,
                           size_t pixel, int32_t k) {
  constexpr int32_t kW = S::kWidth;
  for (; k + 4 * kW <= f.c; k += 4 * kW) depthwiseBlock<S, 4>(f, y0, x0, rows, cols, kw, pixel, k);
  for (; k + kW <= f.c; k += kW) depthwiseBlock<S, 1>(f, y0, x0, rows, cols, kw, pixel, k);
  if constexpr (S::kPartial) {
    if (k < f.c) depthwiseBlock<S, 1, true>(f, y0, x0, rows, cols, kw, pixel, k, f.c - k);
  } else if constexpr (!std::is_same_v<typename S::Half, S>) {
    depthwisePixel<typename S::Half>(f, y0, x0, rows, cols, kw, pixel, k);
  } else {
    for (; k < f.c; ++k) {
      const size_t index = pixel * f.c + k;
      f.out[index] = finishValue(*f.stage, depthwiseChannel(f, y0, x0, rows, cols, kw, k), index, k);
    }
  }
}

// P output pixels of one row whose windows lie inside the input columns
// (pixel p starts at column x0 + p * strideX), one vector of channels from k,
// any window width and stride: each weight vector is loaded once for all P.
template <class S, int P, bool kPart>
[[gnu::always_inline]] inline void depthwiseInteriorAny(const DepthwiseFrame& f, int64_t y0, TapRange rows, int64_t x0,
                                                        int32_t strideX, int32_t kw, size_t pixel, int32_t k, int n) {
  using V = typename S::V;
  V acc[P];
  const V start = loadLanes<S, kPart>(f.bias + k, n);
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) acc[p] = start;
  const size_t pixelStep = static_cast<size_t>(strideX) * f.c;
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(y0 + ky);
    for (int32_t kx = 0; kx < kw; ++kx) {
      const float* src = f.in + (iy * f.inW + static_cast<size_t>(x0 + kx)) * f.c + k;
      const V w = loadLanes<S, kPart>(f.weights + (static_cast<size_t>(ky) * kw + kx) * f.c + k, n);
#pragma GCC unroll 32
      for (int p = 0; p < P; ++p) acc[p] = S::add(acc[p], S::mul(loadLanes<S, kPart>(src + p * pixelStep, n), w));
    }
  }
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) storeLanes<S, kPart>(*f.stage, f.out, (pixel + p) * f.c + k, k, acc[p], n);
}

// The same for a KW-wide window at stride SX: per kernel row the KW weight
// vectors and the (P - 1) * SX + KW input vectors of the row are loaded once;
// pixel p then takes input column p * SX + kx as tap kx, in kx order.
template <class S, int P, int KW, int SX, bool kPart>
[[gnu::always_inline]] inline void depthwiseInteriorRow(const DepthwiseFrame& f, int64_t y0, TapRange rows, int64_t x0,
                                                        size_t pixel, int32_t k, int n) {
  using V = typename S::V;
  constexpr int kSpan = (P - 1) * SX + KW;
  V acc[P];
  const V start = loadLanes<S, kPart>(f.bias + k, n);
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) acc[p] = start;
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    const float* src = f.in + (static_cast<size_t>(y0 + ky) * f.inW + static_cast<size_t>(x0)) * f.c + k;
    const float* wrow = f.weights + static_cast<size_t>(ky) * KW * f.c + k;
    V w[KW];
#pragma GCC unroll 32
    for (int kx = 0; kx < KW; ++kx) w[kx] = loadLanes<S, kPart>(wrow + static_cast<size_t>(kx) * f.c, n);
    V x[kSpan];
#pragma GCC unroll 32
    for (int j = 0; j < kSpan; ++j) x[j] = loadLanes<S, kPart>(src + static_cast<size_t>(j) * f.c, n);
#pragma GCC unroll 32
    for (int p = 0; p < P; ++p) {
#pragma GCC unroll 32
      for (int kx = 0; kx < KW; ++kx) acc[p] = S::add(acc[p], S::mul(x[p * SX + kx], w[kx]));
    }
  }
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) storeLanes<S, kPart>(*f.stage, f.out, (pixel + p) * f.c + k, k, acc[p], n);
}

// One vector of channels (from k) of P interior pixels: the row-blocked form
// for KW-wide windows at stride SX, the general one for KW = 0.
template <class S, int P, int KW, int SX, bool kPart>
[[gnu::always_inline]] inline void depthwiseInteriorVector(const DepthwiseFrame& f, int64_t y0, TapRange rows,
                                                           int64_t x0, int32_t strideX, int32_t kw, size_t pixel,
                                                           int32_t k, int n) {
  if constexpr (KW == 0) {
    depthwiseInteriorAny<S, P, kPart>(f, y0, rows, x0, strideX, kw, pixel, k, n);
  } else {
    depthwiseInteriorRow<S, P, KW, SX, kPart>(f, y0, rows, x0, pixel, k, n);
  }
}

// Channels k.. of P interior pixels.
template <class S, int P, int KW, int SX>
inline void depthwiseInteriorPixels(const DepthwiseFrame& f, int64_t y0, TapRange rows, TapRange cols, int64_t x0,
                                    int32_t strideX, int32_t kw, size_t pixel, int32_t k) {
  constexpr int32_t kW = S::kWidth;
  for (; k + kW <= f.c; k += kW) {
    depthwiseInteriorVector<S, P, KW, SX, false>(f, y0, rows, x0, strideX, kw, pixel, k, kW);
  }
  if constexpr (S::kPartial) {
    if (k < f.c) depthwiseInteriorVector<S, P, KW, SX, true>(f, y0, rows, x0, strideX, kw, pixel, k, f.c - k);
  } else if constexpr (!std::is_same_v<typename S::Half, S>) {
    depthwiseInteriorPixels<typename S::Half, P, KW, SX>(f, y0, rows, cols, x0, strideX, kw, pixel, k);
  } else {
    for (; k < f.c; ++k) {
#pragma GCC unroll 32
      for (int p = 0; p < P; ++p) {
        const size_t index = (pixel + p) * f.c + k;
        const float acc = depthwiseChannel(f, y0, x0 + static_cast<int64_t>(p) * strideX, rows, cols, kw, k);
        f.out[index] = finishValue(*f.stage, acc, index, k);
      }
    }
  }
}

// All channels of P interior pixels, with the window's width and stride
// fixed at compile time where they are common.
template <class S, int P>
inline void depthwiseInteriorRun(const DepthwiseFrame& f, int64_t y0, TapRange rows, TapRange cols, int64_t x0,
                                 int32_t strideX, int32_t kw, size_t pixel) {
  if (kw == 3 && strideX == 1) {
    depthwiseInteriorPixels<S, P, 3, 1>(f, y0, rows, cols, x0, strideX, kw, pixel, 0);
  } else if (kw == 3 && strideX == 2) {
    depthwiseInteriorPixels<S, P, 3, 2>(f, y0, rows, cols, x0, strideX, kw, pixel, 0);
  } else if (kw == 5 && strideX == 1) {
    depthwiseInteriorPixels<S, P, 5, 1>(f, y0, rows, cols, x0, strideX, kw, pixel, 0);
  } else if (kw == 5 && strideX == 2) {
    depthwiseInteriorPixels<S, P, 5, 2>(f, y0, rows, cols, x0, strideX, kw, pixel, 0);
  } else {
    depthwiseInteriorPixels<S, P, 0, 0>(f, y0, rows, cols, x0, strideX, kw, pixel, 0);
  }
}

template <class S>
void depthwiseConvSimd(const KernelArgs& args) {
  constexpr int kPixels = S::kPixelBlock;
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  const int32_t sx = op.strideX;
  if (elementCount(out) == 0) return;

  const DepthwiseFrame f{in.data, in.w, out.c, args.weights, args.bias, out.data, args.stage};
  const int32_t padTop = leadingPad(in.h, out.h, op.strideY, kh, op.padding);
  const int32_t padLeft = leadingPad(in.w, out.w, sx, kw, op.padding);
  // Whether p pixels from column ox on have their windows inside the input.
  auto inside = [&](int64_t x0, TapRange cols, int32_t ox, int p) {
    return cols.first == 0 && cols.last == kw && ox + p <= out.w && x0 + static_cast<int64_t>(p - 1) * sx + kw <= in.w;
  };
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const int64_t y0 = static_cast<int64_t>(oy) * op.strideY - padTop;
    const TapRange rows = tapRange(y0, kh, in.h);
    const size_t rowPixel = static_cast<size_t>(oy) * out.w;
    int32_t ox = 0;
    while (ox < out.w) {
      const int64_t x0 = static_cast<int64_t>(ox) * sx - padLeft;
      const TapRange cols = tapRange(x0, kw, in.w);
      if (inside(x0, cols, ox, kPixels)) {
        depthwiseInteriorRun<S, kPixels>(f, y0, rows, cols, x0, sx, kw, rowPixel + ox);
        ox += kPixels;
      } else if (kPixels > 4 && inside(x0, cols, ox, 4)) {
        depthwiseInteriorRun<S, 4>(f, y0, rows, cols, x0, sx, kw, rowPixel + ox);
        ox += 4;
      } else if (inside(x0, cols, ox, 2)) {
        depthwiseInteriorRun<S, 2>(f, y0, rows, cols, x0, sx, kw, rowPixel + ox);
        ox += 2;
      } else if (inside(x0, cols, ox, 1)) {
        // One pixel, still with its kernel rows' weights and inputs loaded
        // once per row.
        depthwiseInteriorRun<S, 1>(f, y0, rows, cols, x0, sx, kw, rowPixel + ox);
        ++ox;
      } else {
        depthwisePixel<S>(f, y0, x0, rows, cols, kw, rowPixel + ox, 0);
        ++ox;
      }
    }
  }
}

}  // namespace
}  // namespace fx::kernels
