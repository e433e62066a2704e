#pragma once

#include "nn/kernels/kernels.h"
#include "nn/kernels/x86/lane_activation.h"

// Vectorised Conv body, written once against a lane type S (Sse2 or Avx2) and
// instantiated by conv_sse.cpp and conv_avx2.cpp. Output channels run S::kWidth
// at a time in registers; every output value still starts at its bias and
// takes its products in the order ky, kx, ci, exactly as the scalar
// definition, so the results are bit-identical. Leftover channels run four
// wide (S::Half) where S is wider, and the last one to three use the scalar
// formula.

namespace fx::kernels {
namespace {

// Scalar formula for one output channel of one pointwise pixel.
inline float pointwiseChannel(const float* src, int32_t cin, const float* w, int32_t cout, float bias) {
  float acc = bias;
  for (int32_t ci = 0; ci < cin; ++ci) acc += src[ci] * w[static_cast<size_t>(ci) * cout];
  return acc;
}

// P consecutive pixels times B vectors of output channels, all accumulators
// in registers: per input channel, B weight vectors are loaded once and used
// for P pixels.
template <class S, int P, int B>
inline void pointwiseBlock(const float* src, int32_t cin, float* dst, int32_t cout, const float* w, const float* bias,
                           int32_t activation) {
  using V = typename S::V;
  V acc[P][B];
  for (int b = 0; b < B; ++b) {
    const V start = S::load(bias + b * S::kWidth);
    for (int p = 0; p < P; ++p) acc[p][b] = start;
  }
  for (int32_t ci = 0; ci < cin; ++ci) {
    V wv[B];
    for (int b = 0; b < B; ++b) wv[b] = S::load(w + static_cast<size_t>(ci) * cout + b * S::kWidth);
    for (int p = 0; p < P; ++p) {
      const V x = S::broadcast(src[static_cast<size_t>(p) * cin + ci]);
      for (int b = 0; b < B; ++b) acc[p][b] = S::add(acc[p][b], S::mul(x, wv[b]));
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int b = 0; b < B; ++b) {
      S::store(dst + static_cast<size_t>(p) * cout + b * S::kWidth, activateLanes<S>(acc[p][b], activation));
    }
  }
}

// All output channels of P consecutive pixels.
template <class S, int P>
inline void pointwisePixels(const float* src, int32_t cin, float* dst, int32_t cout, const float* weights,
                            const float* bias, int32_t activation) {
  constexpr int32_t kW = S::kWidth;
  int32_t co = 0;
  if constexpr (kW > 4) {
    // Three vectors per pixel pay off only with three-operand (VEX) code;
    // the SSE2 encoding runs short of registers.
    for (; co + 3 * kW <= cout; co += 3 * kW) {
      pointwiseBlock<S, P, 3>(src, cin, dst + co, cout, weights + co, bias + co, activation);
    }
  }
  for (; co + 2 * kW <= cout; co += 2 * kW) {
    pointwiseBlock<S, P, 2>(src, cin, dst + co, cout, weights + co, bias + co, activation);
  }
  for (; co + kW <= cout; co += kW) {
    pointwiseBlock<S, P, 1>(src, cin, dst + co, cout, weights + co, bias + co, activation);
  }
  for (; co + 4 <= cout; co += 4) {
    pointwiseBlock<typename S::Half, P, 1>(src, cin, dst + co, cout, weights + co, bias + co, activation);
  }
  for (; co < cout; ++co) {
    for (int p = 0; p < P; ++p) {
      const float acc = pointwiseChannel(src + static_cast<size_t>(p) * cin, cin, weights + co, cout, bias[co]);
      dst[static_cast<size_t>(p) * cout + co] = activate(acc, activation);
    }
  }
}

template <class S>
void pointwiseConv(const KernelArgs& args) {
  constexpr int kPixels = 4;
  const int32_t cin = args.in0.c;
  const int32_t cout = args.out.c;
  const size_t pixels = static_cast<size_t>(args.out.h) * static_cast<size_t>(args.out.w);
  const int32_t activation = args.op->activation;
  size_t p = 0;
  for (; p + kPixels <= pixels; p += kPixels) {
    pointwisePixels<S, kPixels>(args.in0.data + p * cin, cin, args.out.data + p * cout, cout, args.weights, args.bias,
                                activation);
  }
  for (; p < pixels; ++p) {
    pointwisePixels<S, 1>(args.in0.data + p * cin, cin, args.out.data + p * cout, cout, args.weights, args.bias,
                          activation);
  }
}

// Where one output pixel's window lies in the input and which taps it keeps.
struct Window {
  int64_t y0;
  int64_t x0;
  TapRange rows;
  TapRange cols;
};

// B vectors of output channels of one output pixel over its kept taps.
template <class S, int B>
inline void windowBlock(const ConstTensor& in, const Window& win, int32_t kw, const float* weights, int32_t cout,
                        const float* bias, float* dst, int32_t activation) {
  using V = typename S::V;
  const int32_t cin = in.c;
  V acc[B];
  for (int b = 0; b < B; ++b) acc[b] = S::load(bias + b * S::kWidth);
  for (int32_t ky = win.rows.first; ky < win.rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(win.y0 + ky);
    for (int32_t kx = win.cols.first; kx < win.cols.last; ++kx) {
      const size_t ix = static_cast<size_t>(win.x0 + kx);
      const float* src = in.data + (iy * in.w + ix) * cin;
      const float* tap = weights + (static_cast<size_t>(ky) * kw + kx) * cin * cout;
      for (int32_t ci = 0; ci < cin; ++ci) {
        const V x = S::broadcast(src[ci]);
        const float* w = tap + static_cast<size_t>(ci) * cout;
        for (int b = 0; b < B; ++b) acc[b] = S::add(acc[b], S::mul(x, S::load(w + b * S::kWidth)));
      }
    }
  }
  for (int b = 0; b < B; ++b) S::store(dst + b * S::kWidth, activateLanes<S>(acc[b], activation));
}

inline float windowChannel(const ConstTensor& in, const Window& win, int32_t kw, const float* weights, int32_t cout,
                           float bias) {
  const int32_t cin = in.c;
  float acc = bias;
  for (int32_t ky = win.rows.first; ky < win.rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(win.y0 + ky);
    for (int32_t kx = win.cols.first; kx < win.cols.last; ++kx) {
      const size_t ix = static_cast<size_t>(win.x0 + kx);
      const float* src = in.data + (iy * in.w + ix) * cin;
      const float* tap = weights + (static_cast<size_t>(ky) * kw + kx) * cin * cout;
      for (int32_t ci = 0; ci < cin; ++ci) acc += src[ci] * tap[static_cast<size_t>(ci) * cout];
    }
  }
  return acc;
}

// P output pixels of one row whose windows lie wholly inside the input
// (pixel p starts at column x0 + p * strideX), times B vectors of output
// channels: the weight vectors of each tap and input channel are loaded once
// for all P pixels.
template <class S, int P, int B>
inline void interiorBlock(const ConstTensor& in, int64_t y0, TapRange rows, int64_t x0, int32_t strideX, int32_t kw,
                          const float* weights, int32_t cout, const float* bias, float* dst, int32_t activation) {
  using V = typename S::V;
  const int32_t cin = in.c;
  V acc[P][B];
  for (int b = 0; b < B; ++b) {
    const V start = S::load(bias + b * S::kWidth);
    for (int p = 0; p < P; ++p) acc[p][b] = start;
  }
  const size_t pixelStep = static_cast<size_t>(strideX) * cin;
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(y0 + ky);
    for (int32_t kx = 0; kx < kw; ++kx) {
      const float* src = in.data + (iy * in.w + static_cast<size_t>(x0 + kx)) * cin;
      const float* tap = weights + (static_cast<size_t>(ky) * kw + kx) * cin * cout;
      for (int32_t ci = 0; ci < cin; ++ci) {
        V wv[B];
        for (int b = 0; b < B; ++b) wv[b] = S::load(tap + static_cast<size_t>(ci) * cout + b * S::kWidth);
        for (int p = 0; p < P; ++p) {
          const V x = S::broadcast(src[p * pixelStep + ci]);
          for (int b = 0; b < B; ++b) acc[p][b] = S::add(acc[p][b], S::mul(x, wv[b]));
        }
      }
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int b = 0; b < B; ++b) {
      S::store(dst + static_cast<size_t>(p) * cout + b * S::kWidth, activateLanes<S>(acc[p][b], activation));
    }
  }
}

// All output channels of one output pixel.
template <class S>
inline void windowPixel(const ConstTensor& in, const Window& win, int32_t kw, const float* weights, int32_t cout,
                        const float* bias, float* dst, int32_t activation) {
  constexpr int32_t kW = S::kWidth;
  int32_t co = 0;
  for (; co + 4 * kW <= cout; co += 4 * kW) {
    windowBlock<S, 4>(in, win, kw, weights + co, cout, bias + co, dst + co, activation);
  }
  for (; co + 2 * kW <= cout; co += 2 * kW) {
    windowBlock<S, 2>(in, win, kw, weights + co, cout, bias + co, dst + co, activation);
  }
  for (; co + kW <= cout; co += kW) {
    windowBlock<S, 1>(in, win, kw, weights + co, cout, bias + co, dst + co, activation);
  }
  for (; co + 4 <= cout; co += 4) {
    windowBlock<typename S::Half, 1>(in, win, kw, weights + co, cout, bias + co, dst + co, activation);
  }
  for (; co < cout; ++co) {
    dst[co] = activate(windowChannel(in, win, kw, weights + co, cout, bias[co]), activation);
  }
}

// All output channels of P interior pixels; leftover channels per pixel.
template <class S, int P>
inline void interiorPixels(const ConstTensor& in, Window win, int32_t strideX, int32_t kw, const float* weights,
                           int32_t cout, const float* bias, float* dst, int32_t activation) {
  constexpr int32_t kW = S::kWidth;
  int32_t co = 0;
  for (; co + 2 * kW <= cout; co += 2 * kW) {
    interiorBlock<S, P, 2>(in, win.y0, win.rows, win.x0, strideX, kw, weights + co, cout, bias + co, dst + co,
                           activation);
  }
  for (; co + kW <= cout; co += kW) {
    interiorBlock<S, P, 1>(in, win.y0, win.rows, win.x0, strideX, kw, weights + co, cout, bias + co, dst + co,
                           activation);
  }
  for (; co + 4 <= cout; co += 4) {
    interiorBlock<typename S::Half, P, 1>(in, win.y0, win.rows, win.x0, strideX, kw, weights + co, cout, bias + co,
                                          dst + co, activation);
  }
  for (; co < cout; ++co) {
    for (int p = 0; p < P; ++p) {
      Window pixel = win;
      pixel.x0 = win.x0 + static_cast<int64_t>(p) * strideX;
      dst[static_cast<size_t>(p) * cout + co] =
          activate(windowChannel(in, pixel, kw, weights + co, cout, bias[co]), activation);
    }
  }
}

template <class S>
void windowConv(const KernelArgs& args) {
  constexpr int kPixels = 4;
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t cout = out.c;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  const int32_t sx = op.strideX;
  const int32_t padTop = leadingPad(in.h, out.h, op.strideY, kh, op.padding);
  const int32_t padLeft = leadingPad(in.w, out.w, sx, kw, op.padding);
  for (int32_t oy = 0; oy < out.h; ++oy) {
    Window win;
    win.y0 = static_cast<int64_t>(oy) * op.strideY - padTop;
    win.rows = tapRange(win.y0, kh, in.h);
    float* row = out.data + static_cast<size_t>(oy) * out.w * cout;
    int32_t ox = 0;
    while (ox < out.w) {
      win.x0 = static_cast<int64_t>(ox) * sx - padLeft;
      win.cols = tapRange(win.x0, kw, in.w);
      // A run of P pixels whose windows all lie inside the input columns.
      const int64_t lastX0 = win.x0 + static_cast<int64_t>(kPixels - 1) * sx;
      if (win.cols.first == 0 && win.cols.last == kw && ox + kPixels <= out.w && lastX0 + kw <= in.w) {
        interiorPixels<S, kPixels>(in, win, sx, kw, args.weights, cout, args.bias, row + static_cast<size_t>(ox) * cout,
                                   op.activation);
        ox += kPixels;
        continue;
      }
      windowPixel<S>(in, win, kw, args.weights, cout, args.bias, row + static_cast<size_t>(ox) * cout, op.activation);
      ++ox;
    }
  }
}

template <class S>
void convSimd(const KernelArgs& args) {
  if (elementCount(args.out) == 0) return;
  const OpDesc& op = *args.op;
  if (op.kernelH == 1 && op.kernelW == 1 && op.strideX == 1 && op.strideY == 1) {
    pointwiseConv<S>(args);
  } else {
    windowConv<S>(args);
  }
}

}  // namespace
}  // namespace fx::kernels
