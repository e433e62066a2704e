#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nn/kernels/kernels.h"
#include "nn/kernels/x86/output_lanes.h"

// Vectorised Conv body, written once against a lane type S (Sse2, Avx2 or
// Avx512) and instantiated by conv_sse.cpp, conv_avx2.cpp and
// conv_avx512.cpp. Output channels run S::kWidth at a time in registers, for
// a block of S::kPixelBlock pixels at once, so that each loaded weight vector
// serves every pixel of the block and each input value every vector of
// channels. Every output value still starts at its bias and takes its
// products in the order ky, kx, ci, exactly as the scalar definition, so the
// results are bit-identical. Channels left over run in the narrower lane
// types (S::Half, its Half, ...), the last one to three with the scalar
// formula; lane types with masks (AVX-512) take them as one partial vector.

namespace fx::kernels {
namespace {

// Where a kernel's outputs go: the output tensor's data and channel count, and
// how each value is finished (activation, fused steps).
struct ConvOutput {
  float* data;
  int32_t c;
  const OutputStage* stage;
};

template <class S>
constexpr bool kHasNarrower = !std::is_same_v<typename S::Half, S>;

// Scalar formula for one output channel of one pointwise pixel.
inline float pointwiseChannel(const float* src, int32_t cin, const float* w, int32_t cout, float bias) {
  float acc = bias;
  for (int32_t ci = 0; ci < cin; ++ci) acc += src[ci] * w[static_cast<size_t>(ci) * cout];
  return acc;
}

// P consecutive pixels (from `pixel`) times B vectors of output channels
// (from `co`), all accumulators in registers.
// With kPart the last of the B vectors holds only n channels.
template <class S, int P, int B, bool kPart = false>
inline void pointwiseBlock(const float* src, int32_t cin, const float* weights, const float* bias,
                           const ConvOutput& out, size_t pixel, int32_t co, int n = S::kWidth) {
  using V = typename S::V;

  const int32_t cout = out.c;
  const float* w = weights + co;
  V acc[P][B];
#pragma GCC unroll 32
  for (int b = 0; b < B; ++b) {
    const V start = loadInBlock<S, kPart, B>(bias + co + b * S::kWidth, b, n);
#pragma GCC unroll 32
    for (int p = 0; p < P; ++p) acc[p][b] = start;
  }
  // Per input channel: B weight vectors, each input value broadcast once.
  // With 32 vector registers, unrolling over input channels pays; with 16 it
  // makes the compiler spill accumulators.
  if constexpr (S::kPixelBlock > 4) {
#pragma GCC unroll 4
    for (int32_t ci = 0; ci < cin; ++ci) {
      V wv[B];
#pragma GCC unroll 32
      for (int b = 0; b < B; ++b) {
        wv[b] = loadInBlock<S, kPart, B>(w + static_cast<size_t>(ci) * cout + b * S::kWidth, b, n);
      }
#pragma GCC unroll 32
      for (int p = 0; p < P; ++p) {
        const V x = S::broadcast(src[static_cast<size_t>(p) * cin + ci]);
#pragma GCC unroll 32
        for (int b = 0; b < B; ++b) acc[p][b] = S::add(acc[p][b], S::mul(x, wv[b]));
      }
    }
  } else {
    for (int32_t ci = 0; ci < cin; ++ci) {
      V wv[B];
#pragma GCC unroll 32
      for (int b = 0; b < B; ++b) {
        wv[b] = loadInBlock<S, kPart, B>(w + static_cast<size_t>(ci) * cout + b * S::kWidth, b, n);
      }
#pragma GCC unroll 32
      for (int p = 0; p < P; ++p) {
        const V x = S::broadcast(src[static_cast<size_t>(p) * cin + ci]);
#pragma GCC unroll 32
        for (int b = 0; b < B; ++b) acc[p][b] = S::add(acc[p][b], S::mul(x, wv[b]));
      }
    }
  }
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) {
#pragma GCC unroll 32
    for (int b = 0; b < B; ++b) {
      const int32_t k = co + b * S::kWidth;
      storeInBlock<S, kPart, B>(*out.stage, out.data, (pixel + p) * static_cast<size_t>(cout) + k, k, acc[p][b], b, n);
    }
  }
}

// Output channels co.. of P consecutive pixels: the widest blocks first, then
// the narrower lane types, then the scalar formula.
template <class S, int P>
inline void pointwiseChannels(const float* src, int32_t cin, const float* weights, const float* bias,
                              const ConvOutput& out, size_t pixel, int32_t co) {
  constexpr int32_t kW = S::kWidth;
  const int32_t cout = out.c;
  if constexpr (S::kPartial) {
    // Blocks of up to three vectors, the last block ending in the partial
    // vector, so that the leftover channels share the input broadcasts.
    const int part = (cout - co) % kW;
    for (int total = (cout - co + kW - 1) / kW; total > 0;) {
      const int group = total == 4 ? 2 : (total < 3 ? total : 3);
      const bool end = group == total && part > 0;
      if (group == 3) {
        end ? pointwiseBlock<S, P, 3, true>(src, cin, weights, bias, out, pixel, co, part)
            : pointwiseBlock<S, P, 3>(src, cin, weights, bias, out, pixel, co);
      } else if (group == 2) {
        end ? pointwiseBlock<S, P, 2, true>(src, cin, weights, bias, out, pixel, co, part)
            : pointwiseBlock<S, P, 2>(src, cin, weights, bias, out, pixel, co);
      } else {
        end ? pointwiseBlock<S, P, 1, true>(src, cin, weights, bias, out, pixel, co, part)
            : pointwiseBlock<S, P, 1>(src, cin, weights, bias, out, pixel, co);
      }
      co += group * kW;
      total -= group;
    }
    return;
  }
  if constexpr (kW > 4) {
    // Three vectors per pixel pay off only with three-operand (VEX, EVEX)
    // code; the SSE2 encoding runs short of registers.
    for (; co + 3 * kW <= cout; co += 3 * kW) pointwiseBlock<S, P, 3>(src, cin, weights, bias, out, pixel, co);
  }
  for (; co + 2 * kW <= cout; co += 2 * kW) pointwiseBlock<S, P, 2>(src, cin, weights, bias, out, pixel, co);
  for (; co + kW <= cout; co += kW) pointwiseBlock<S, P, 1>(src, cin, weights, bias, out, pixel, co);
  if constexpr (kHasNarrower<S>) {
    pointwiseChannels<typename S::Half, P>(src, cin, weights, bias, out, pixel, co);
  } else {
    for (; co < cout; ++co) {
#pragma GCC unroll 32
      for (int p = 0; p < P; ++p) {
        const size_t index = (pixel + p) * static_cast<size_t>(cout) + co;
        const float acc = pointwiseChannel(src + static_cast<size_t>(p) * cin, cin, weights + co, cout, bias[co]);
        out.data[index] = finishValue(*out.stage, acc, index, co);
      }
    }
  }
}

// The inputs of P pixels from `pixel` through the input stage, into `staged`.
template <class S, int P>
inline void stageInputs(const OutputStage& stage, const float* in, int32_t cin, size_t pixel, float* staged) {
  for (int p = 0; p < P; ++p) {
    const size_t row = (pixel + p) * static_cast<size_t>(cin);
    int32_t ci = 0;
    for (; ci + S::kWidth <= cin; ci += S::kWidth) {
      S::store(staged + p * cin + ci, applyStage<S>(stage, row + ci, ci, S::load(in + row + ci)));
    }
    if constexpr (S::kPartial) {
      if (ci < cin) {
        const int n = cin - ci;
        S::storePart(staged + p * cin + ci, applyStage<S, true>(stage, row + ci, ci, S::loadPart(in + row + ci, n), n),
                     n);
      }
    } else {
      for (; ci < cin; ++ci) staged[p * cin + ci] = finishValue(stage, in[row + ci], row + ci, ci);
    }
  }
}

// P pixels from `pixel` on: straight from the input, or staged first.
template <class S, int P>
inline void pointwiseRun(const KernelArgs& args, const ConvOutput& out, size_t pixel, float* staged) {
  const int32_t cin = args.in0.c;
  const float* src = args.in0.data + pixel * cin;
  if (staged != nullptr) {
    stageInputs<S, P>(*args.inputStage, args.in0.data, cin, pixel, staged);
    src = staged;
  }
  pointwiseChannels<S, P>(src, cin, args.weights, args.bias, out, pixel, 0);
}

template <class S>
void pointwiseConv(const KernelArgs& args, const ConvOutput& out) {
  constexpr int kPixels = S::kPixelBlock;
  const size_t pixels = static_cast<size_t>(args.out.h) * static_cast<size_t>(args.out.w);
  // The input stage's results for one block of pixels.
  alignas(64) float buffer[kPixels * kMaxStagedChannels];
  float* staged = args.inputStage != nullptr && args.inputStage->stepCount > 0 && args.in0.c <= kMaxStagedChannels
                      ? buffer
                      : nullptr;
  size_t p = 0;
  for (; p + kPixels <= pixels; p += kPixels) pointwiseRun<S, kPixels>(args, out, p, staged);
  if constexpr (kPixels > 4) {
    for (; p + 4 <= pixels; p += 4) pointwiseRun<S, 4>(args, out, p, staged);
  }
  for (; p < pixels; ++p) pointwiseRun<S, 1>(args, out, p, staged);
}

// Where one output pixel's window lies in the input and which taps it keeps.
struct Window {
  int64_t y0;
  int64_t x0;
  TapRange rows;
  TapRange cols;
};

// B vectors of output channels (from co) of one output pixel over its kept
// taps.
template <class S, int B, bool kPart = false>
inline void windowBlock(const ConstTensor& in, const Window& win, int32_t kw, const float* weights, const float* bias,
                        const ConvOutput& out, size_t pixel, int32_t co, int n = S::kWidth) {
  using V = typename S::V;
  const int32_t cin = in.c;
  const int32_t cout = out.c;
  V acc[B];
#pragma GCC unroll 32
  for (int b = 0; b < B; ++b) acc[b] = loadInBlock<S, kPart, B>(bias + co + b * S::kWidth, b, n);
  for (int32_t ky = win.rows.first; ky < win.rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(win.y0 + ky);
    for (int32_t kx = win.cols.first; kx < win.cols.last; ++kx) {
      const size_t ix = static_cast<size_t>(win.x0 + kx);
      const float* src = in.data + (iy * in.w + ix) * cin;
      const float* tap = weights + (static_cast<size_t>(ky) * kw + kx) * cin * cout + co;
      for (int32_t ci = 0; ci < cin; ++ci) {
        const V x = S::broadcast(src[ci]);
        const float* w = tap + static_cast<size_t>(ci) * cout;
#pragma GCC unroll 32
        for (int b = 0; b < B; ++b)
          acc[b] = S::add(acc[b], S::mul(x, loadInBlock<S, kPart, B>(w + b * S::kWidth, b, n)));
      }
    }
  }
#pragma GCC unroll 32
  for (int b = 0; b < B; ++b) {
    const int32_t k = co + b * S::kWidth;
    storeInBlock<S, kPart, B>(*out.stage, out.data, pixel * cout + k, k, acc[b], b, n);
  }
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

// Output channels co.. of one output pixel.
template <class S>
inline void windowPixel(const ConstTensor& in, const Window& win, int32_t kw, const float* weights, const float* bias,
                        const ConvOutput& out, size_t pixel, int32_t co) {
  constexpr int32_t kW = S::kWidth;
  const int32_t cout = out.c;
  for (; co + 4 * kW <= cout; co += 4 * kW) windowBlock<S, 4>(in, win, kw, weights, bias, out, pixel, co);
  if constexpr (S::kPartial) {
    // Up to two vectors per pass over the window, the partial one sharing the
    // pass (and its input broadcasts) with the last full one.
    const int part = (cout - co) % kW;
    int total = (cout - co + kW - 1) / kW;
    for (; total > 2; total -= 2, co += 2 * kW) windowBlock<S, 2>(in, win, kw, weights, bias, out, pixel, co);
    if (total == 2) {
      part > 0 ? windowBlock<S, 2, true>(in, win, kw, weights, bias, out, pixel, co, part)
               : windowBlock<S, 2>(in, win, kw, weights, bias, out, pixel, co);
    } else if (total == 1) {
      part > 0 ? windowBlock<S, 1, true>(in, win, kw, weights, bias, out, pixel, co, part)
               : windowBlock<S, 1>(in, win, kw, weights, bias, out, pixel, co);
    }
    return;
  }
  for (; co + 2 * kW <= cout; co += 2 * kW) windowBlock<S, 2>(in, win, kw, weights, bias, out, pixel, co);
  for (; co + kW <= cout; co += kW) windowBlock<S, 1>(in, win, kw, weights, bias, out, pixel, co);
  if constexpr (kHasNarrower<S>) {
    windowPixel<typename S::Half>(in, win, kw, weights, bias, out, pixel, co);
  } else {
    for (; co < cout; ++co) {
      const size_t index = pixel * cout + co;
      out.data[index] = finishValue(*out.stage, windowChannel(in, win, kw, weights + co, cout, bias[co]), index, co);
    }
  }
}

// P output pixels of one row whose windows lie wholly inside the input
// columns (pixel p starts at column x0 + p * strideX), times B vectors of
// output channels from co. Within one kernel row the kw taps of cin channels
// are contiguous in the input and in the weights, so they run as one loop of
// kw * cin steps (the order kx, ci); each weight vector is loaded once for all
// P pixels.
template <class S, int P, int B, bool kPart = false>
inline void interiorBlock(const ConstTensor& in, const Window& win, int32_t strideX, int32_t kw, const float* weights,
                          const float* bias, const ConvOutput& out, size_t pixel, int32_t co, int n = S::kWidth) {
  using V = typename S::V;
  const int32_t cin = in.c;
  const int32_t cout = out.c;
  V acc[P][B];
#pragma GCC unroll 32
  for (int b = 0; b < B; ++b) {
    const V start = loadInBlock<S, kPart, B>(bias + co + b * S::kWidth, b, n);
#pragma GCC unroll 32
    for (int p = 0; p < P; ++p) acc[p][b] = start;
  }
  const size_t pixelStep = static_cast<size_t>(strideX) * cin;
  const int32_t span = kw * cin;
  for (int32_t ky = win.rows.first; ky < win.rows.last; ++ky) {
    const float* src = in.data + (static_cast<size_t>(win.y0 + ky) * in.w + static_cast<size_t>(win.x0)) * cin;
    const float* tap = weights + static_cast<size_t>(ky) * span * cout + co;
#pragma GCC unroll 3
    for (int32_t j = 0; j < span; ++j) {
      V wv[B];
#pragma GCC unroll 32
      for (int b = 0; b < B; ++b)
        wv[b] = loadInBlock<S, kPart, B>(tap + static_cast<size_t>(j) * cout + b * S::kWidth, b, n);
#pragma GCC unroll 32
      for (int p = 0; p < P; ++p) {
        const V x = S::broadcast(src[p * pixelStep + j]);
#pragma GCC unroll 32
        for (int b = 0; b < B; ++b) acc[p][b] = S::add(acc[p][b], S::mul(x, wv[b]));
      }
    }
  }
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) {
#pragma GCC unroll 32
    for (int b = 0; b < B; ++b) {
      const int32_t k = co + b * S::kWidth;
      storeInBlock<S, kPart, B>(*out.stage, out.data, (pixel + p) * cout + k, k, acc[p][b], b, n);
    }
  }
}

// The same for one full vector of output channels (from co) and n <= 8
// leftover channels after it, P even: the leftover channels of pixels 2q and
// 2q + 1 share one vector (lanes 0..n-1 and 8..8+n-1), so that no lanes
// idle. Each lane still takes its own pixel's products in the order kx, ci.
template <class S, int P>
inline void interiorBlockPaired(const ConstTensor& in, const Window& win, int32_t strideX, int32_t kw,
                                const float* weights, const float* bias, const ConvOutput& out, size_t pixel,
                                int32_t co, int n) {
  static_assert(P % 2 == 0, "pixels pair up");
  using V = typename S::V;
  const int32_t cin = in.c;
  const int32_t cout = out.c;
  const int32_t cq = co + S::kWidth;  // first leftover channel
  V acc[P];
  V accq[P / 2];
  const V start = S::load(bias + co);
  const V startq = S::loadPair(bias + cq, n);
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) acc[p] = start;
#pragma GCC unroll 32
  for (int q = 0; q < P / 2; ++q) accq[q] = startq;
  const size_t pixelStep = static_cast<size_t>(strideX) * cin;
  const int32_t span = kw * cin;
  for (int32_t ky = win.rows.first; ky < win.rows.last; ++ky) {
    const float* src = in.data + (static_cast<size_t>(win.y0 + ky) * in.w + static_cast<size_t>(win.x0)) * cin;
    const float* tap = weights + static_cast<size_t>(ky) * span * cout;
#pragma GCC unroll 3
    for (int32_t j = 0; j < span; ++j) {
      const float* w = tap + static_cast<size_t>(j) * cout;
      const V wv = S::load(w + co);
      const V wq = S::loadPair(w + cq, n);
      V x[P];
#pragma GCC unroll 32
      for (int p = 0; p < P; ++p) {
        x[p] = S::broadcast(src[p * pixelStep + j]);
        acc[p] = S::add(acc[p], S::mul(x[p], wv));
      }
#pragma GCC unroll 32
      for (int q = 0; q < P / 2; ++q) accq[q] = S::add(accq[q], S::mul(S::pair(x[2 * q], x[2 * q + 1]), wq));
    }
  }
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) storeLanes<S>(*out.stage, out.data, (pixel + p) * cout + co, co, acc[p]);
#pragma GCC unroll 32
  for (int q = 0; q < P / 2; ++q) {
    const size_t first = (pixel + 2 * q) * cout + cq;
    storeLanes<S, true>(*out.stage, out.data, first, cq, accq[q], n);
    storeLanes<S, true>(*out.stage, out.data, first + cout, cq, S::upperPair(accq[q]), n);
  }
}

// Output channels co.. of P interior pixels.
template <class S, int P>
inline void interiorPixels(const ConstTensor& in, const Window& win, int32_t strideX, int32_t kw, const float* weights,
                           const float* bias, const ConvOutput& out, size_t pixel, int32_t co) {
  constexpr int32_t kW = S::kWidth;
  const int32_t cout = out.c;
  if constexpr (S::kPartial) {
    // Blocks of up to two vectors, the last one ending in the partial vector.
    const int part = (cout - co) % kW;
    for (int total = (cout - co + kW - 1) / kW; total > 0;) {
      const int group = total < 2 ? total : 2;
      const bool end = group == total && part > 0;
      if constexpr (S::kPairs && P % 2 == 0) {
        if (group == 2 && end && part <= S::kWidth / 2) {
          interiorBlockPaired<S, P>(in, win, strideX, kw, weights, bias, out, pixel, co, part);
          return;
        }
      }
      if (group == 2) {
        end ? interiorBlock<S, P, 2, true>(in, win, strideX, kw, weights, bias, out, pixel, co, part)
            : interiorBlock<S, P, 2>(in, win, strideX, kw, weights, bias, out, pixel, co);
      } else {
        end ? interiorBlock<S, P, 1, true>(in, win, strideX, kw, weights, bias, out, pixel, co, part)
            : interiorBlock<S, P, 1>(in, win, strideX, kw, weights, bias, out, pixel, co);
      }
      co += group * kW;
      total -= group;
    }
    return;
  }
  for (; co + 2 * kW <= cout; co += 2 * kW) interiorBlock<S, P, 2>(in, win, strideX, kw, weights, bias, out, pixel, co);
  for (; co + kW <= cout; co += kW) interiorBlock<S, P, 1>(in, win, strideX, kw, weights, bias, out, pixel, co);
  if constexpr (kHasNarrower<S>) {
    interiorPixels<typename S::Half, P>(in, win, strideX, kw, weights, bias, out, pixel, co);
  } else {
    for (; co < cout; ++co) {
#pragma GCC unroll 32
      for (int p = 0; p < P; ++p) {
        Window one = win;
        one.x0 = win.x0 + static_cast<int64_t>(p) * strideX;
        const size_t index = (pixel + p) * cout + co;
        out.data[index] = finishValue(*out.stage, windowChannel(in, one, kw, weights + co, cout, bias[co]), index, co);
      }
    }
  }
}

template <class S>
void windowConv(const KernelArgs& args, const ConvOutput& out) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  const int32_t sx = op.strideX;
  const int32_t padTop = leadingPad(in.h, args.out.h, op.strideY, kh, op.padding);
  const int32_t padLeft = leadingPad(in.w, args.out.w, sx, kw, op.padding);
  // Whether P pixels from column ox on have their windows inside the input.
  auto inside = [&](const Window& win, int32_t ox, int p) {
    return win.cols.first == 0 && win.cols.last == kw && ox + p <= args.out.w &&
           win.x0 + static_cast<int64_t>(p - 1) * sx + kw <= in.w;
  };
  for (int32_t oy = 0; oy < args.out.h; ++oy) {
    Window win;
    win.y0 = static_cast<int64_t>(oy) * op.strideY - padTop;
    win.rows = tapRange(win.y0, kh, in.h);
    const size_t rowPixel = static_cast<size_t>(oy) * args.out.w;
    int32_t ox = 0;
    while (ox < args.out.w) {
      win.x0 = static_cast<int64_t>(ox) * sx - padLeft;
      win.cols = tapRange(win.x0, kw, in.w);
      if (inside(win, ox, S::kPixelBlock)) {
        interiorPixels<S, S::kPixelBlock>(in, win, sx, kw, args.weights, args.bias, out, rowPixel + ox, 0);
        ox += S::kPixelBlock;
      } else if (S::kPixelBlock > 4 && inside(win, ox, 4)) {
        interiorPixels<S, 4>(in, win, sx, kw, args.weights, args.bias, out, rowPixel + ox, 0);
        ox += 4;
      } else if (inside(win, ox, 2)) {
        interiorPixels<S, 2>(in, win, sx, kw, args.weights, args.bias, out, rowPixel + ox, 0);
        ox += 2;
      } else if (inside(win, ox, 1)) {
        // One pixel, still with its kernel rows' taps as single runs.
        interiorPixels<S, 1>(in, win, sx, kw, args.weights, args.bias, out, rowPixel + ox, 0);
        ++ox;
      } else {
        windowPixel<S>(in, win, kw, args.weights, args.bias, out, rowPixel + ox, 0);
        ++ox;
      }
    }
  }
}

template <class S>
void convSimd(const KernelArgs& args) {
  if (elementCount(args.out) == 0) return;
  const OpDesc& op = *args.op;
  const ConvOutput out{args.out.data, args.out.c, args.stage};
  if (op.kernelH == 1 && op.kernelW == 1 && op.strideX == 1 && op.strideY == 1) {
    pointwiseConv<S>(args, out);
  } else {
    windowConv<S>(args, out);
  }
}

}  // namespace
}  // namespace fx::kernels
