#pragma once

#include <immintrin.h>

#include <cstdint>

#include "nn/kernels/x86/avx2_vec.h"

// Sixteen-lane float operations for the AVX-512 kernel bodies; the same
// contract as Sse2 in sse2_vec.h. Channels left over after the sixteen-wide
// blocks run eight wide (Avx2, here in the AVX-512 file's encoding), then
// four wide. Include only after "#pragma GCC target("avx512f")" in a file
// whose functions run only after a CPU check.

namespace fx::kernels {
namespace {

struct Avx512 {
  using V = __m512;
  using Half = Avx2;  // eight lanes, for leftover channels
  static constexpr int kWidth = 16;
  // Thirty-two vector registers: twice the pixels per register block.
  static constexpr int kPixelBlock = 8;

  static V load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, V v) { _mm512_storeu_ps(p, v); }

  // The first n lanes (1 <= n < 16) through a lane mask: channels left over
  // after the full vectors run as one masked vector. Masked-off lanes are
  // neither read nor written; they load as zero.
  static constexpr bool kPartial = true;
  static __mmask16 lanes(int n) { return static_cast<__mmask16>((1u << n) - 1u); }
  static V loadPart(const float* p, int n) { return _mm512_maskz_loadu_ps(lanes(n), p); }
  static void storePart(float* p, V v, int n) { _mm512_mask_storeu_ps(p, lanes(n), v); }
  static V broadcast(float x) { return _mm512_set1_ps(x); }

  // Two pixels' worth of up to eight leftover channels in one vector: lanes
  // 0..n-1 for one pixel, lanes 8..8+n-1 for the next (1 <= n <= 8).
  static constexpr bool kPairs = true;
  // p[0..n-1] in both halves; p[-8 ..) is formed but only lanes 8.. of it are
  // read, which are p[0..n-1] again.
  static V loadPair(const float* p, int n) {
    const __mmask16 low = lanes(n);
    return _mm512_mask_loadu_ps(_mm512_maskz_loadu_ps(low, p), static_cast<__mmask16>(low << 8), p - 8);
  }
  // a in lanes 0..7, b in lanes 8..15.
  static V pair(V a, V b) { return _mm512_mask_blend_ps(static_cast<__mmask16>(0xFF00), a, b); }
  // Lanes 8..15 moved to lanes 0..7.
  static V upperPair(V v) { return _mm512_maskz_shuffle_f32x4(static_cast<__mmask16>(0xFFFF), v, v, 0x4E); }
  static V zero() { return _mm512_setzero_ps(); }
  static V add(V a, V b) { return _mm512_add_ps(a, b); }
  static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
  static V div(V a, V b) { return _mm512_div_ps(a, b); }

  // x > 0 ? x : 0 (ordered compare: NaN becomes 0).
  static V relu(V x) { return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_GT_OQ), x); }

  // x < 0 ? 0 : (x > 6 ? 6 : x) (NaN passes both tests and stays NaN).
  static V relu6(V x) {
    const V six = _mm512_set1_ps(6.0f);
    const V upper = _mm512_mask_mov_ps(x, _mm512_cmp_ps_mask(x, six, _CMP_GT_OQ), six);
    return _mm512_mask_mov_ps(upper, _mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_LT_OQ), _mm512_setzero_ps());
  }
  // The first n floats of p (1 <= n <= 16), the other lanes zero; nothing
  // past p[n - 1] is read.
  static V loadFirst(const float* p, int n) { return _mm512_maskz_loadu_ps(lanes(n), p); }
  // out[c] is column c of the sixteen rows r.
  static void transpose(const V r[16], V out[16]) {
    V t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
      t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    // Per group of four rows, each 128-bit lane L of u[4g + k] then holds
    // column 4L + k of those rows.
    V u[16];
    for (int g = 0; g < 4; ++g) {
      const __m512d a = _mm512_castps_pd(t[4 * g]), b = _mm512_castps_pd(t[4 * g + 1]);
      const __m512d c = _mm512_castps_pd(t[4 * g + 2]), d = _mm512_castps_pd(t[4 * g + 3]);
      u[4 * g] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
      u[4 * g + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
      u[4 * g + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
      u[4 * g + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
    }
    for (int k = 0; k < 4; ++k) {
      const V s1 = _mm512_shuffle_f32x4(u[k], u[4 + k], 0x44);
      const V s2 = _mm512_shuffle_f32x4(u[k], u[4 + k], 0xEE);
      const V s3 = _mm512_shuffle_f32x4(u[8 + k], u[12 + k], 0x44);
      const V s4 = _mm512_shuffle_f32x4(u[8 + k], u[12 + k], 0xEE);
      out[k] = _mm512_shuffle_f32x4(s1, s3, 0x88);
      out[4 + k] = _mm512_shuffle_f32x4(s1, s3, 0xDD);
      out[8 + k] = _mm512_shuffle_f32x4(s2, s4, 0x88);
      out[12 + k] = _mm512_shuffle_f32x4(s2, s4, 0xDD);
    }
  }
  // a0 b0 a1 b1 .. a7 b7 and a8 b8 .. a15 b15.
  static V interleaveLow(V a, V b) {
    return _mm512_permutex2var_ps(a, _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), b);
  }
  static V interleaveHigh(V a, V b) {
    return _mm512_permutex2var_ps(a, _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31),
                                  b);
  }
};

}  // namespace
}  // namespace fx::kernels
