// Standard and engine headers come first so that their inline functions stay
// plain x86-64 code; everything after the target switch may use AVX-512F and
// runs only after the CPU check in kernel_path.cpp.
#include "nn/kernels/exact_products.h"

#include <cstddef>
#include <cstdint>

#include "nn/kernels/kernels.h"
#include "nn/kernels/simd_config.h"

#if defined(FX_NN_AVX512)

#pragma GCC target("avx512f")
// GCC 12's AVX-512 headers build their "undefined" vectors by initialising
// a variable from itself, which -Wmaybe-uninitialized reports wherever such an
// intrinsic is inlined (GCC bug 105593, fixed in GCC 13).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

// Transposed convolution with sixteen input pixels of a row in the lanes: the
// pixels' channels are staged transposed ([ci][pixel]), so that each of the
// R = Cout * kh * kw dot products is a sum over ci of one staged vector times
// one broadcast weight, from zero in ci order as in the scalar definition.
// The dot products are then added to the output pixels tap by tap, input
// pixels in row-major order, again as the definition does. Larger weight sets
// go to the SSE2 kernel.

namespace fx::kernels {
namespace {

constexpr int kLanes = 16;
constexpr int32_t kMaxRows = 16;  // dot products per pixel held in registers
constexpr int32_t kMaxCin = 256;  // staged channels: 16 KiB on the stack

// Transposes 16 rows of 16 floats in registers: out[c] is column c of r.
inline void transpose16(__m512 r[16], __m512 out[16]) {
  __m512 t[16];
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
  }
  // Per group of four rows, each 128-bit lane L of r[4g + k] then holds
  // column 4L + k of those rows.
  for (int g = 0; g < 4; ++g) {
    const __m512d a = _mm512_castps_pd(t[4 * g]), b = _mm512_castps_pd(t[4 * g + 1]);
    const __m512d c = _mm512_castps_pd(t[4 * g + 2]), d = _mm512_castps_pd(t[4 * g + 3]);
    r[4 * g] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
    r[4 * g + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
    r[4 * g + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
    r[4 * g + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
  }
  for (int k = 0; k < 4; ++k) {
    const __m512 s1 = _mm512_shuffle_f32x4(r[k], r[4 + k], 0x44);
    const __m512 s2 = _mm512_shuffle_f32x4(r[k], r[4 + k], 0xEE);
    const __m512 s3 = _mm512_shuffle_f32x4(r[8 + k], r[12 + k], 0x44);
    const __m512 s4 = _mm512_shuffle_f32x4(r[8 + k], r[12 + k], 0xEE);
    out[k] = _mm512_shuffle_f32x4(s1, s3, 0x88);
    out[4 + k] = _mm512_shuffle_f32x4(s1, s3, 0xDD);
    out[8 + k] = _mm512_shuffle_f32x4(s2, s4, 0x88);
    out[12 + k] = _mm512_shuffle_f32x4(s2, s4, 0xDD);
  }
}

// The R dot products of the staged pixels with R weight rows, each summed
// from zero in ci order; the R sums advance together so that their chains of
// additions overlap.
template <int R>
inline void dotRows(const float (*staged)[kLanes], const float* weights, int32_t cin, float (*dots)[kLanes]) {
  __m512 sum[R];
  for (int r = 0; r < R; ++r) sum[r] = _mm512_setzero_ps();
  for (int32_t ci = 0; ci < cin; ++ci) {
    const __m512 x = _mm512_load_ps(staged[ci]);
    for (int r = 0; r < R; ++r) {
      sum[r] = _mm512_add_ps(sum[r], _mm512_mul_ps(x, _mm512_set1_ps(weights[static_cast<size_t>(r) * cin + ci])));
    }
  }
  for (int r = 0; r < R; ++r) _mm512_store_ps(dots[r], sum[r]);
}

}  // namespace

void transposedConvAvx512(const KernelArgs& args) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t cin = in.c;
  const int32_t cout = out.c;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  const int64_t rows64 = static_cast<int64_t>(cout) * kh * kw;
  if (cin < 1 || cin > kMaxCin || rows64 > kMaxRows) {
    transposedConvSse2(args);
    return;
  }
  if (elementCount(out) == 0) return;
  const int32_t rowCount = static_cast<int32_t>(rows64);
  // One output channel and 2 x kh windows that tile the output exactly
  // (stride 2 x kh, nothing cropped): every output value is the bias plus one
  // dot product, so the tiles are written whole instead of added to a bias
  // fill; each kernel row's two dot-product vectors interleave into 32
  // consecutive outputs.
  const bool tiles = cout == 1 && kw == 2 && op.strideX == 2 && op.strideY == kh && out.w == 2 * in.w &&
                     out.h == kh * in.h && (in.w % kLanes) == 0;
  if (!tiles) fillWithBias(out, args.bias);
  const int64_t cropTop = transposedCrop(in.h, out.h, op.strideY, kh);
  const int64_t cropLeft = transposedCrop(in.w, out.w, op.strideX, kw);
  const size_t taps = static_cast<size_t>(kh) * kw;

  const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);

  alignas(64) float staged[kMaxCin][kLanes];
  alignas(64) float dots[kMaxRows][kLanes];
  for (int32_t iy = 0; iy < in.h; ++iy) {
    const int64_t y0 = static_cast<int64_t>(iy) * op.strideY - cropTop;
    const TapRange rows = tapRange(y0, kh, out.h);
    for (int32_t ix0 = 0; ix0 < in.w; ix0 += kLanes) {
      const int32_t lanes = in.w - ix0 < kLanes ? in.w - ix0 : kLanes;
      const float* src = in.data + (static_cast<size_t>(iy) * in.w + ix0) * cin;
      // Sixteen channels of sixteen pixels at a time, transposed in
      // registers; missing pixels and channels load as zero.
      for (int32_t c0 = 0; c0 < cin; c0 += kLanes) {
        const int32_t channels = cin - c0 < kLanes ? cin - c0 : kLanes;
        const __mmask16 mask = static_cast<__mmask16>((1u << channels) - 1u);
        __m512 r[kLanes];
        __m512 columns[kLanes];
        for (int32_t p = 0; p < kLanes; ++p) {
          r[p] = p < lanes ? _mm512_maskz_loadu_ps(mask, src + static_cast<size_t>(p) * cin + c0) : _mm512_setzero_ps();
        }
        transpose16(r, columns);
        for (int32_t c = 0; c < channels; ++c) _mm512_store_ps(staged[c0 + c], columns[c]);
      }
      // Four weight rows at a time, then the rest.
      int32_t r = 0;
      for (; r + 4 <= rowCount; r += 4) dotRows<4>(staged, args.weights + static_cast<size_t>(r) * cin, cin, dots + r);
      for (; r < rowCount; ++r) dotRows<1>(staged, args.weights + static_cast<size_t>(r) * cin, cin, dots + r);
      if (tiles) {
        const __m512 bias = _mm512_set1_ps(args.bias[0]);
        for (int32_t ky = 0; ky < kh; ++ky) {
          float* dst = out.data + static_cast<size_t>(y0 + ky) * out.w + static_cast<size_t>(ix0) * 2;
          const __m512 left = _mm512_load_ps(dots[2 * ky]);
          const __m512 right = _mm512_load_ps(dots[2 * ky + 1]);
          _mm512_storeu_ps(dst, _mm512_add_ps(bias, _mm512_permutex2var_ps(left, low, right)));
          _mm512_storeu_ps(dst + 16, _mm512_add_ps(bias, _mm512_permutex2var_ps(left, high, right)));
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

}  // namespace fx::kernels

#endif
