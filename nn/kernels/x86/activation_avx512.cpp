// Standard and engine headers come first so that their inline functions stay
// plain x86-64 code; everything after the target switch may use AVX-512F and
// runs only after the CPU check in kernel_path.cpp.
#include "nn/kernels/exact_products.h"

#include <cmath>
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

// Sigmoid sixteen values at a time, bit-identical to sigmoidValue(): e is
// exp(-x) in double precision rounded to float32, the result 1 / (e + 1) in
// float32. The double exp here is a polynomial good to a few units in the last
// place of a double, not the C library's, so a lane whose double lies so
// close to the midpoint between two floats that the two exps could round
// differently (about one value in 2^20) is recomputed with sigmoidValue(), as
// is NaN.

namespace fx::kernels {
namespace {

// All eight double lanes. The masked forms of the intrinsics are used because
// the unmasked ones trip a false uninitialised-value warning in GCC 12's
// headers.
constexpr __mmask8 kAll = 0xFF;

// a + b r
inline __m512d termPair(__m512d r, double a, double b) {
  return _mm512_add_pd(_mm512_set1_pd(a), _mm512_mul_pd(_mm512_set1_pd(b), r));
}

// exp(y) for |y| <= 100: y = n ln2 + r with |r| <= ln2 / 2, exp(r) by its
// Taylor series to r^13 (truncation below 1e-17) evaluated in Estrin's
// scheme (pairs of terms, then powers r^2, r^4, r^8) so that the chain of
// dependent operations stays short, scaled by 2^n.
inline __m512d expDouble(__m512d y) {
  const __m512d n = _mm512_maskz_roundscale_pd(kAll, _mm512_mul_pd(y, _mm512_set1_pd(1.4426950408889634)),
                                               _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // ln 2 in two parts; the high part has enough trailing zero bits that n
  // times it is exact.
  __m512d r = _mm512_sub_pd(y, _mm512_mul_pd(n, _mm512_set1_pd(0.6931471803691238)));
  r = _mm512_sub_pd(r, _mm512_mul_pd(n, _mm512_set1_pd(1.9082149292705877e-10)));

  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d r4 = _mm512_mul_pd(r2, r2);
  const __m512d r8 = _mm512_mul_pd(r4, r4);
  const __m512d q0 = termPair(r, 1.0, 1.0), q1 = termPair(r, 1.0 / 2, 1.0 / 6), q2 = termPair(r, 1.0 / 24, 1.0 / 120);
  const __m512d q3 = termPair(r, 1.0 / 720, 1.0 / 5040), q4 = termPair(r, 1.0 / 40320, 1.0 / 362880);
  const __m512d q5 = termPair(r, 1.0 / 3628800, 1.0 / 39916800), q6 = termPair(r, 1.0 / 479001600, 1.0 / 6227020800);
  const __m512d s0 = _mm512_add_pd(q0, _mm512_mul_pd(q1, r2));
  const __m512d s1 = _mm512_add_pd(q2, _mm512_mul_pd(q3, r2));
  const __m512d s2 = _mm512_add_pd(q4, _mm512_mul_pd(q5, r2));
  const __m512d u0 = _mm512_add_pd(s0, _mm512_mul_pd(s1, r4));
  const __m512d u1 = _mm512_add_pd(s2, _mm512_mul_pd(q6, r4));
  return _mm512_maskz_scalef_pd(kAll, _mm512_add_pd(u0, _mm512_mul_pd(u1, r8)), n);
}

// e = float(exp(-x)) of eight values; `unsure` gets the lanes to recompute.
// -x is clamped to [-100, 100] first: beyond 88.8 the float e is infinity and
// below -17 it vanishes next to 1, either way as for the unclamped value.
inline __m256 expNegated(__m256 x, __mmask8& unsure) {
  const __m512d negated = _mm512_sub_pd(_mm512_setzero_pd(), _mm512_maskz_cvtps_pd(kAll, x));
  const __m512d y =
      _mm512_maskz_min_pd(kAll, _mm512_maskz_max_pd(kAll, negated, _mm512_set1_pd(-100.0)), _mm512_set1_pd(100.0));
  const __m512d e = expDouble(y);
  // The value a little above and a little below must round to the same float.
  constexpr double kMargin = 1.0 / 35184372088832.0;  // 2^-45
  const __m256 below = _mm512_maskz_cvtpd_ps(kAll, _mm512_mul_pd(e, _mm512_set1_pd(1.0 - kMargin)));
  const __m256 above = _mm512_maskz_cvtpd_ps(kAll, _mm512_mul_pd(e, _mm512_set1_pd(1.0 + kMargin)));
  const __mmask8 number = _mm512_cmp_pd_mask(negated, negated, _CMP_ORD_Q);
  const __mmask16 same = _mm512_cmp_ps_mask(_mm512_castps256_ps512(below), _mm512_castps256_ps512(above), _CMP_EQ_OQ);
  unsure = static_cast<__mmask8>(~(number & static_cast<__mmask8>(same)));
  return below;
}

}  // namespace

void sigmoidAvx512(const KernelArgs& args) {
  const size_t n = elementCount(args.out);
  const float* in = args.in0.data;
  float* out = args.out.data;
  const __m512 one = _mm512_set1_ps(1.0f);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 x = _mm512_loadu_ps(in + i);
    __mmask8 unsureLow, unsureHigh;
    const __m256 eLow =
        expNegated(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAll, _mm512_castps_pd(x), 0)), unsureLow);
    const __m256 eHigh =
        expNegated(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAll, _mm512_castps_pd(x), 1)), unsureHigh);
    const __m512 e = _mm512_castpd_ps(
        _mm512_maskz_insertf64x4(kAll, _mm512_castps_pd(_mm512_castps256_ps512(eLow)), _mm256_castps_pd(eHigh), 1));
    _mm512_storeu_ps(out + i, _mm512_div_ps(one, _mm512_add_ps(e, one)));
    const unsigned unsure = unsureLow | (static_cast<unsigned>(unsureHigh) << 8);
    for (unsigned bits = unsure; bits != 0; bits &= bits - 1) {
      const size_t lane = static_cast<size_t>(__builtin_ctz(bits));
      out[i + lane] = sigmoidValue(in[i + lane]);
    }
  }
  for (; i < n; ++i) out[i] = sigmoidValue(in[i]);
}

}  // namespace fx::kernels

#endif
