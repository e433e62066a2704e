// Standard and engine headers come first so that their inline functions stay
// plain x86-64 code; everything after the target switch may use AVX-512F and
// runs only after the CPU check in kernel_path.cpp.
#include <cstddef>
#include <cstdint>

#include "nn/kernels/kernels.h"
#include "nn/kernels/simd_config.h"

#if defined(FX_NN_AVX512)

#pragma GCC target("avx512f")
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
  fillWithBias(out, args.bias);
  const int64_t cropTop = transposedCrop(in.h, out.h, op.strideY, kh);
  const int64_t cropLeft = transposedCrop(in.w, out.w, op.strideX, kw);
  const size_t taps = static_cast<size_t>(kh) * kw;

  const bool pairs = cout == 1 && kw == 2 && op.strideX == 2 && cropLeft == 0 && out.w == 2 * in.w;
  const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const __m512i gather = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                            _mm512_set1_epi32(cin));
  alignas(64) float staged[kMaxCin][kLanes];
  alignas(64) float dots[kMaxRows][kLanes];
  for (int32_t iy = 0; iy < in.h; ++iy) {
    const int64_t y0 = static_cast<int64_t>(iy) * op.strideY - cropTop;
    const TapRange rows = tapRange(y0, kh, out.h);
    for (int32_t ix0 = 0; ix0 < in.w; ix0 += kLanes) {
      const int32_t lanes = in.w - ix0 < kLanes ? in.w - ix0 : kLanes;
      const float* src = in.data + (static_cast<size_t>(iy) * in.w + ix0) * cin;
      if (lanes == kLanes) {
        for (int32_t ci = 0; ci < cin; ++ci)
          _mm512_store_ps(staged[ci], _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, gather, src + ci, 4));
      } else {
        for (int32_t p = 0; p < kLanes; ++p) {
          for (int32_t ci = 0; ci < cin; ++ci)
            staged[ci][p] = p < lanes ? src[static_cast<size_t>(p) * cin + ci] : 0.0f;
        }
      }
      for (int32_t r = 0; r < rowCount; ++r) {
        const float* w = args.weights + static_cast<size_t>(r) * cin;
        __m512 sum = _mm512_setzero_ps();
        for (int32_t ci = 0; ci < cin; ++ci) {
          sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_load_ps(staged[ci]), _mm512_set1_ps(w[ci])));
        }
        _mm512_store_ps(dots[r], sum);
      }
      if (pairs && lanes == kLanes) {
        // One output channel, two columns per input pixel, nothing cropped:
        // each kernel row's two dot-product vectors interleave into 32
        // consecutive outputs, each of which takes this one tap.
        for (int32_t ky = rows.first; ky < rows.last; ++ky) {
          float* dst = out.data + static_cast<size_t>(y0 + ky) * out.w + static_cast<size_t>(ix0) * 2;
          const __m512 left = _mm512_load_ps(dots[2 * ky]);
          const __m512 right = _mm512_load_ps(dots[2 * ky + 1]);
          _mm512_storeu_ps(dst, _mm512_add_ps(_mm512_loadu_ps(dst), _mm512_permutex2var_ps(left, low, right)));
          _mm512_storeu_ps(dst + 16,
                           _mm512_add_ps(_mm512_loadu_ps(dst + 16), _mm512_permutex2var_ps(left, high, right)));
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
