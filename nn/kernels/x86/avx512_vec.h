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
};

}  // namespace
}  // namespace fx::kernels
