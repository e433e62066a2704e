// Standard and engine headers come first so that their inline functions stay
// plain x86-64 code; everything after the target switch may use AVX-512F and
// runs only after the CPU check in kernel_path.cpp.
#include "nn/kernels/exact_products.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// Add and Mul sixteen channels at a time, each lane a + b or a * b and then
// the fused activation, as the scalar kernels (add_mul.cpp) compute it; an
// operand with one value per channel is broadcast over the pixels.

namespace fx::kernels {
namespace {

struct Operands {
  const float* a;
  const float* b;
  float* out;
};

template <class S, bool kMul>
inline void combineChannels(const Operands& o, int32_t c, int32_t k, int32_t activation) {
  for (; k + S::kWidth <= c; k += S::kWidth) {
    const typename S::V a = S::load(o.a + k);
    const typename S::V b = S::load(o.b + k);
    S::store(o.out + k, activateLanes<S>(kMul ? S::mul(a, b) : S::add(a, b), activation));
  }
  if constexpr (!std::is_same_v<typename S::Half, S>) {
    combineChannels<typename S::Half, kMul>(o, c, k, activation);
  } else {
    for (; k < c; ++k) o.out[k] = activate(kMul ? o.a[k] * o.b[k] : o.a[k] + o.b[k], activation);
  }
}

template <bool kMul>
void binaryAvx512(const KernelArgs& args) {
  const size_t n = elementCount(args.out);
  if (n == 0) return;
  const size_t c = static_cast<size_t>(args.out.c);
  const size_t pixels = n / c;
  const bool broadcast0 = elementCount(args.in0) != n;
  const bool broadcast1 = elementCount(args.in1) != n;
  const int32_t activation = args.op->activation;
  if (!broadcast0 && !broadcast1) {
    // One run over all elements: same values, same order per element.
    const Operands o{args.in0.data, args.in1.data, args.out.data};
    size_t i = 0;
    constexpr size_t kChunk = size_t{1} << 30;  // keeps the channel index in int32_t
    for (; i < n; i += kChunk) {
      const size_t len = n - i < kChunk ? n - i : kChunk;
      combineChannels<Avx512, kMul>({o.a + i, o.b + i, o.out + i}, static_cast<int32_t>(len), 0, activation);
    }
    return;
  }
  for (size_t p = 0; p < pixels; ++p) {
    const Operands o{args.in0.data + (broadcast0 ? 0 : p * c), args.in1.data + (broadcast1 ? 0 : p * c),
                     args.out.data + p * c};
    combineChannels<Avx512, kMul>(o, static_cast<int32_t>(c), 0, activation);
  }
}

}  // namespace

void addAvx512(const KernelArgs& args) {
  binaryAvx512<false>(args);
}

void mulAvx512(const KernelArgs& args) {
  binaryAvx512<true>(args);
}

}  // namespace fx::kernels

#endif
