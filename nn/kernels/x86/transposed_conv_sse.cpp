#include "nn/kernels/exact_products.h"

#include "nn/kernels/simd_config.h"

#if defined(FX_NN_X86)

#include <emmintrin.h>

#include "nn/kernels/kernels.h"

namespace fx::kernels {
namespace {

// Weights staged on the stack in [Cin][R] order (R = Cout * kh * kw weight
// rows) when they fit, so that the dot products of several weight rows run in
// the lanes of one vector.
constexpr size_t kMaxStagedWeights = 4096;  // 16 KiB
constexpr size_t kMaxStagedRows = 64;
constexpr int kPixels = 4;  // input pixels whose dot products are formed together

// The dot product of one input pixel with one weight row: the products are
// formed four at a time, then added one by one in ci order to a sum that
// starts at zero, as in the scalar definition.
float dot(const float* src, const float* w, int32_t cin) {
  float d = 0.0f;
  int32_t ci = 0;
  for (; ci + 4 <= cin; ci += 4) {
    alignas(16) float products[4];
    _mm_store_ps(products, _mm_mul_ps(_mm_loadu_ps(src + ci), _mm_loadu_ps(w + ci)));
    d += products[0];
    d += products[1];
    d += products[2];
    d += products[3];
  }
  for (; ci < cin; ++ci) d += src[ci] * w[ci];
  return d;
}

struct Geometry {
  int32_t kh;
  int32_t kw;
  int32_t strideY;
  int32_t strideX;
  int64_t cropTop;
  int64_t cropLeft;
};

// Adds the dot products of one input pixel, one per weight row
// r = (co * kh + ky) * kw + kx, to the output pixels its taps land on. The
// pixel's taps start at output row y0 (rows: the taps inside the output) and
// output column x0.
inline void scatter(const float* dots, int64_t y0, TapRange rows, int64_t x0, const Geometry& g, const Tensor& out) {
  const int32_t cout = out.c;
  const TapRange cols = tapRange(x0, g.kw, out.w);
  const size_t tapsPerChannel = static_cast<size_t>(g.kh) * g.kw;
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    float* dstRow = out.data + static_cast<size_t>(y0 + ky) * out.w * cout;
    for (int32_t kx = cols.first; kx < cols.last; ++kx) {
      float* dst = dstRow + static_cast<size_t>(x0 + kx) * cout;
      const float* d = dots + static_cast<size_t>(ky) * g.kw + kx;
      for (int32_t co = 0; co < cout; ++co) dst[co] += d[co * tapsPerChannel];
    }
  }
}

// Lane r of a sum takes in[ci] * W[r][ci] for ci in order, starting from
// zero: the scalar definition's dot product for weight row r. P input pixels
// are formed together so that their chains of additions overlap.
template <int P>
void stagedDots(const float* src, int32_t cin, const float* staged, size_t paddedRows, float (*dots)[kMaxStagedRows]) {
  for (size_t r = 0; r < paddedRows; r += 4) {
    __m128 sum[P];
    for (int p = 0; p < P; ++p) sum[p] = _mm_setzero_ps();
    for (int32_t ci = 0; ci < cin; ++ci) {
      const __m128 w = _mm_load_ps(staged + static_cast<size_t>(ci) * paddedRows + r);
      for (int p = 0; p < P; ++p) {
        sum[p] = _mm_add_ps(sum[p], _mm_mul_ps(_mm_set1_ps(src[static_cast<size_t>(p) * cin + ci]), w));
      }
    }
    for (int p = 0; p < P; ++p) _mm_store_ps(dots[p] + r, sum[p]);
  }
}

// Dot products with the weight rows in vector lanes, kPixels input pixels of
// a row at a time, scattered in row-major pixel order.
void stagedTransposedConv(const ConstTensor& in, const Tensor& out, const float* weights, const Geometry& g,
                          size_t rowCount, size_t paddedRows) {
  const int32_t cin = in.c;
  alignas(16) float staged[kMaxStagedWeights];
  for (size_t ci = 0; ci < static_cast<size_t>(cin); ++ci) {
    for (size_t r = 0; r < paddedRows; ++r) {
      staged[ci * paddedRows + r] = r < rowCount ? weights[r * cin + ci] : 0.0f;
    }
  }
  alignas(16) float dots[kPixels][kMaxStagedRows];
  for (int32_t iy = 0; iy < in.h; ++iy) {
    const float* row = in.data + static_cast<size_t>(iy) * in.w * cin;
    const int64_t y0 = static_cast<int64_t>(iy) * g.strideY - g.cropTop;
    const TapRange rows = tapRange(y0, g.kh, out.h);
    int32_t ix = 0;
    for (; ix + kPixels <= in.w; ix += kPixels) {
      stagedDots<kPixels>(row + static_cast<size_t>(ix) * cin, cin, staged, paddedRows, dots);
      for (int p = 0; p < kPixels; ++p) {
        scatter(dots[p], y0, rows, static_cast<int64_t>(ix + p) * g.strideX - g.cropLeft, g, out);
      }
    }
    for (; ix < in.w; ++ix) {
      stagedDots<1>(row + static_cast<size_t>(ix) * cin, cin, staged, paddedRows, dots);
      scatter(dots[0], y0, rows, static_cast<int64_t>(ix) * g.strideX - g.cropLeft, g, out);
    }
  }
}

}  // namespace

void transposedConvSse2(const KernelArgs& args) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t cin = in.c;
  const int32_t cout = out.c;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  if (elementCount(out) == 0) return;

  fillWithBias(out, args.bias);
  const Geometry g{kh,
                   kw,
                   op.strideY,
                   op.strideX,
                   transposedCrop(in.h, out.h, op.strideY, kh),
                   transposedCrop(in.w, out.w, op.strideX, kw)};

  const size_t rowCount = static_cast<size_t>(cout) * kh * kw;
  const size_t paddedRows = (rowCount + 3) & ~static_cast<size_t>(3);
  if (cin > 0 && paddedRows <= kMaxStagedRows && paddedRows * cin <= kMaxStagedWeights) {
    stagedTransposedConv(in, out, args.weights, g, rowCount, paddedRows);
    return;
  }

  for (int32_t iy = 0; iy < in.h; ++iy) {
    const int64_t y0 = static_cast<int64_t>(iy) * op.strideY - g.cropTop;
    const TapRange rows = tapRange(y0, kh, out.h);
    for (int32_t ix = 0; ix < in.w; ++ix) {
      const int64_t x0 = static_cast<int64_t>(ix) * op.strideX - g.cropLeft;
      const TapRange cols = tapRange(x0, kw, out.w);
      const float* src = in.data + (static_cast<size_t>(iy) * in.w + ix) * cin;
      for (int32_t ky = rows.first; ky < rows.last; ++ky) {
        const size_t oy = static_cast<size_t>(y0 + ky);
        for (int32_t kx = cols.first; kx < cols.last; ++kx) {
          const size_t ox = static_cast<size_t>(x0 + kx);
          float* dst = out.data + (oy * out.w + ox) * cout;
          for (int32_t co = 0; co < cout; ++co) {
            const float* w = args.weights + ((static_cast<size_t>(co) * kh + ky) * kw + kx) * cin;
            dst[co] += dot(src, w, cin);
          }
        }
      }
    }
  }
}

}  // namespace fx::kernels

#endif
