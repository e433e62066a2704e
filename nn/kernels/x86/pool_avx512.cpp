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
#include "nn/kernels/x86/avx512_vec.h"
#include "nn/kernels/x86/output_lanes.h"

namespace fx::kernels {
namespace {

// One vector of channels (from k; with kPart the first n) of one output pixel:
// the taps inside the input in the order ky, kx, then the activation.
// vmaxps(v, r) is v > r ? v : r lane by lane, the scalar kernel's step, down
// to NaN taps (never taken) and equal zeros of either sign (the earlier kept).
template <bool kPart>
inline void maxPoolVector(const float* in, int32_t inW, int32_t c, int64_t y0, int64_t x0, TapRange rows,
                          TapRange cols, int32_t activation, float* dst, int32_t k, int n) {
  __m512 r = _mm512_set1_ps(kEmptyMax);
  for (int32_t ky = rows.first; ky < rows.last; ++ky) {
    const size_t iy = static_cast<size_t>(y0 + ky);
    for (int32_t kx = cols.first; kx < cols.last; ++kx) {
      const size_t ix = static_cast<size_t>(x0 + kx);
      r = _mm512_max_ps(loadLanes<Avx512, kPart>(in + (iy * inW + ix) * c + k, n), r);
    }
  }
  storeVector<Avx512, kPart>(dst + k, activateLanes<Avx512>(r, activation), n);
}

}  // namespace

void maxPoolAvx512(const KernelArgs& args) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t c = out.c;
  if (elementCount(out) == 0) return;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  const int32_t padTop = leadingPad(in.h, out.h, op.strideY, kh, op.padding);
  const int32_t padLeft = leadingPad(in.w, out.w, op.strideX, kw, op.padding);
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const int64_t y0 = static_cast<int64_t>(oy) * op.strideY - padTop;
    const TapRange rows = tapRange(y0, kh, in.h);
    for (int32_t ox = 0; ox < out.w; ++ox) {
      const int64_t x0 = static_cast<int64_t>(ox) * op.strideX - padLeft;
      const TapRange cols = tapRange(x0, kw, in.w);
      float* dst = out.data + (static_cast<size_t>(oy) * out.w + ox) * c;
      int32_t k = 0;
      for (; k + Avx512::kWidth <= c; k += Avx512::kWidth) {
        maxPoolVector<false>(in.data, in.w, c, y0, x0, rows, cols, op.activation, dst, k, Avx512::kWidth);
      }
      if (k < c) maxPoolVector<true>(in.data, in.w, c, y0, x0, rows, cols, op.activation, dst, k, c - k);
    }
  }
}

}  // namespace fx::kernels

#endif
