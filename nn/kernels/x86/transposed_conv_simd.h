#pragma once

// Transposed convolution with Vec::kWidth input pixels of a row in the lanes:
// the pixels' channels are staged transposed ([ci][pixel]), so that each of
// the R = Cout * kh * kw dot products is a sum over ci of one staged vector
// times one broadcast weight, from zero in ci order as in the scalar
// definition. The dot products are then added to the output pixels tap by
// tap, input pixels in row-major order, again as the definition does. Larger
// weight sets than the registers and the stack hold run the scalar kernel.
// Include after the lane type's header (sse2_vec.h, avx512_vec.h).

#include <cstddef>
#include <cstdint>

#include "nn/kernels/kernels.h"

namespace fx::kernels {
namespace {

constexpr int32_t kTransposedMaxRows = 16;  // dot products per pixel held in registers
constexpr int32_t kTransposedMaxCin = 256;  // staged channels: up to 16 KiB on the stack

// The R dot products of the staged pixels with R weight rows, each summed
// from zero in ci order; the R sums advance together so that their chains of
// additions overlap.
template <class Vec, int R>
inline void transposedDotRows(const float (*staged)[Vec::kWidth], const float* weights, int32_t cin,
                              float (*dots)[Vec::kWidth]) {
  typename Vec::V sum[R];
  for (int r = 0; r < R; ++r) sum[r] = Vec::zero();
  for (int32_t ci = 0; ci < cin; ++ci) {
    const typename Vec::V x = Vec::load(staged[ci]);
    for (int r = 0; r < R; ++r) {
      sum[r] = Vec::add(sum[r], Vec::mul(x, Vec::broadcast(weights[static_cast<size_t>(r) * cin + ci])));
    }
  }
  for (int r = 0; r < R; ++r) Vec::store(dots[r], sum[r]);
}

template <class Vec>
void transposedConvSimd(const KernelArgs& args) {
  using V = typename Vec::V;
  constexpr int kLanes = Vec::kWidth;
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t cin = in.c;
  const int32_t cout = out.c;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  const int64_t rows64 = static_cast<int64_t>(cout) * kh * kw;
  if (cin < 1 || cin > kTransposedMaxCin || rows64 > kTransposedMaxRows) {
    transposedConv(args);
    return;
  }
  if (elementCount(out) == 0) return;
  const int32_t rowCount = static_cast<int32_t>(rows64);
  // One output channel and 2 x kh windows that tile the output exactly
  // (stride 2 x kh, nothing cropped): every output value is the bias plus one
  // dot product, so the tiles are written whole instead of added to a bias
  // fill; each kernel row's two dot-product vectors interleave into 2 x kLanes
  // consecutive outputs.
  const bool tiles = cout == 1 && kw == 2 && op.strideX == 2 && op.strideY == kh && out.w == 2 * in.w &&
                     out.h == kh * in.h && (in.w % kLanes) == 0;
  if (!tiles) fillWithBias(out, args.bias);
  const int64_t cropTop = transposedCrop(in.h, out.h, op.strideY, kh);
  const int64_t cropLeft = transposedCrop(in.w, out.w, op.strideX, kw);
  const size_t taps = static_cast<size_t>(kh) * kw;

  alignas(64) float staged[kTransposedMaxCin][kLanes];
  alignas(64) float dots[kTransposedMaxRows][kLanes];
  for (int32_t iy = 0; iy < in.h; ++iy) {
    const int64_t y0 = static_cast<int64_t>(iy) * op.strideY - cropTop;
    const TapRange rows = tapRange(y0, kh, out.h);
    for (int32_t ix0 = 0; ix0 < in.w; ix0 += kLanes) {
      const int32_t lanes = in.w - ix0 < kLanes ? in.w - ix0 : kLanes;
      const float* src = in.data + (static_cast<size_t>(iy) * in.w + ix0) * cin;
      // kLanes channels of kLanes pixels at a time, transposed in registers;
      // missing pixels and channels load as zero.
      for (int32_t c0 = 0; c0 < cin; c0 += kLanes) {
        const int32_t channels = cin - c0 < kLanes ? cin - c0 : kLanes;
        V r[kLanes];
        V columns[kLanes];
        for (int32_t p = 0; p < kLanes; ++p) {
          r[p] = p < lanes ? Vec::loadFirst(src + static_cast<size_t>(p) * cin + c0, channels) : Vec::zero();
        }
        Vec::transpose(r, columns);
        for (int32_t c = 0; c < channels; ++c) Vec::store(staged[c0 + c], columns[c]);
      }
      // Four weight rows at a time, then the rest.
      int32_t r = 0;
      for (; r + 4 <= rowCount; r += 4) {
        transposedDotRows<Vec, 4>(staged, args.weights + static_cast<size_t>(r) * cin, cin, dots + r);
      }
      for (; r < rowCount; ++r) {
        transposedDotRows<Vec, 1>(staged, args.weights + static_cast<size_t>(r) * cin, cin, dots + r);
      }
      if (tiles) {
        const V bias = Vec::broadcast(args.bias[0]);
        for (int32_t ky = 0; ky < kh; ++ky) {
          float* dst = out.data + static_cast<size_t>(y0 + ky) * out.w + static_cast<size_t>(ix0) * 2;
          const V left = Vec::load(dots[2 * ky]);
          const V right = Vec::load(dots[2 * ky + 1]);
          Vec::store(dst, Vec::add(bias, Vec::interleaveLow(left, right)));
          Vec::store(dst + kLanes, Vec::add(bias, Vec::interleaveHigh(left, right)));
        }
        continue;
      }
      for (int32_t p = 0; p < lanes; ++p) {
        const int64_t x0 = static_cast<int64_t>(ix0 + p) * op.strideX - cropLeft;
        const TapRange cols = tapRange(x0, kw, out.w);
        for (int32_t ky = rows.first; ky < rows.last; ++ky) {
          float* dstRow = out.data + static_cast<size_t>(y0 + ky) * out.w * cout;
          for (int32_t kx = cols.first; kx < cols.last; ++kx) {
            float* dst = dstRow + static_cast<size_t>(x0 + kx) * cout;
            const size_t tap = static_cast<size_t>(ky) * kw + kx;
            for (int32_t co = 0; co < cout; ++co) dst[co] += dots[static_cast<size_t>(co) * taps + tap][p];
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace fx::kernels
