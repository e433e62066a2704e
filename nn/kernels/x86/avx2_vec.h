#pragma once

#include <immintrin.h>

#include <cstdint>

// Eight-lane float operations for the AVX2 kernel bodies; the same contract
// as Sse2 in sse2_vec.h. Include only after "#pragma GCC target("avx2")" in a
// file whose functions run only after a CPU check.

namespace fx::kernels {
namespace {

// Four-lane operations in AVX encoding, for the channels left over after the
// eight-wide blocks.
struct Avx2Half {
  using V = __m128;
  static constexpr bool kPartial = false;  // leftovers go to narrower types
  static constexpr bool kPairs = false;
  using Half = Avx2Half;                   // no narrower step
  static constexpr int kWidth = 4;
  static constexpr int kPixelBlock = 4;

  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V broadcast(float x) { return _mm_set1_ps(x); }
  static V zero() { return _mm_setzero_ps(); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V div(V a, V b) { return _mm_div_ps(a, b); }
  static V relu(V x) { return _mm_and_ps(_mm_cmpgt_ps(x, _mm_setzero_ps()), x); }
  static V relu6(V x) {
    const V six = _mm_set1_ps(6.0f);
    const V above = _mm_cmpgt_ps(x, six);
    const V upper = _mm_blendv_ps(x, six, above);
    return _mm_andnot_ps(_mm_cmplt_ps(x, _mm_setzero_ps()), upper);
  }
};

struct Avx2 {
  using V = __m256;
  static constexpr bool kPartial = false;  // leftovers go to narrower types
  static constexpr bool kPairs = false;
  using Half = Avx2Half;                   // four lanes, for leftover channels
  static constexpr int kWidth = 8;
  static constexpr int kPixelBlock = 4;

  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V broadcast(float x) { return _mm256_set1_ps(x); }
  static V zero() { return _mm256_setzero_ps(); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V div(V a, V b) { return _mm256_div_ps(a, b); }

  // x > 0 ? x : 0 (ordered compare: NaN becomes 0).
  static V relu(V x) { return _mm256_and_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ), x); }

  // x < 0 ? 0 : (x > 6 ? 6 : x) (NaN passes both tests and stays NaN).
  static V relu6(V x) {
    const V six = _mm256_set1_ps(6.0f);
    const V above = _mm256_cmp_ps(x, six, _CMP_GT_OQ);
    const V upper = _mm256_blendv_ps(x, six, above);
    return _mm256_andnot_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ), upper);
  }
};

}  // namespace
}  // namespace fx::kernels
