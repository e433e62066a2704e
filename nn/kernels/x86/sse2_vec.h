#pragma once

#include <emmintrin.h>

#include <cstdint>

// Four-lane float operations for the SSE2 kernel bodies. Every operation is
// lane-wise and rounds exactly like its scalar counterpart, so a kernel body
// written against this interface matches the scalar definition bit for bit.
// Internal linkage: each translation unit keeps its own copy, compiled for
// its own instruction set.

namespace fx::kernels {
namespace {

struct Sse2 {
  using V = __m128;
  static constexpr bool kPartial = false;  // leftovers go to narrower types
  static constexpr bool kPairs = false;
  using Half = Sse2;                       // already four lanes: no narrower step
  static constexpr int kWidth = 4;
  static constexpr int kPixelBlock = 4;  // pixels per register block

  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V broadcast(float x) { return _mm_set1_ps(x); }
  static V zero() { return _mm_setzero_ps(); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V div(V a, V b) { return _mm_div_ps(a, b); }

  // x > 0 ? x : 0 (NaN compares false and becomes 0).
  static V relu(V x) { return _mm_and_ps(_mm_cmpgt_ps(x, _mm_setzero_ps()), x); }

  // x < 0 ? 0 : (x > 6 ? 6 : x) (NaN passes both tests and stays NaN).
  static V relu6(V x) {
    const V six = _mm_set1_ps(6.0f);
    const V above = _mm_cmpgt_ps(x, six);
    const V upper = _mm_or_ps(_mm_and_ps(above, six), _mm_andnot_ps(above, x));
    return _mm_andnot_ps(_mm_cmplt_ps(x, _mm_setzero_ps()), upper);
  }
  // The first n floats of p (1 <= n <= 4), the other lanes zero; nothing
  // past p[n - 1] is read.
  static V loadFirst(const float* p, int n) {
    if (n == kWidth) return _mm_loadu_ps(p);
    alignas(16) float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < n; ++i) lanes[i] = p[i];
    return _mm_load_ps(lanes);
  }
  // out[c] is column c of the four rows r.
  static void transpose(const V r[4], V out[4]) {
    V a = r[0], b = r[1], c = r[2], d = r[3];
    _MM_TRANSPOSE4_PS(a, b, c, d);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
  }
  // a0 b0 a1 b1 and a2 b2 a3 b3.
  static V interleaveLow(V a, V b) { return _mm_unpacklo_ps(a, b); }
  static V interleaveHigh(V a, V b) { return _mm_unpackhi_ps(a, b); }
};

}  // namespace
}  // namespace fx::kernels
