/*
 * Decides which kernel variants can run here in two stages: preprocessor switches settle it at
 * build time, then AVX2 and AVX-512 also ask the CPU at run time. The best path is the first
 * supported one from widest to narrowest, ending at Scalar, which needs no test.
 */
#include "nn/kernel_path.h"

#include "nn/kernels/simd_config.h"

namespace fx {

bool kernelPathSupported(KernelPath path) {
  switch (path) {
    case KernelPath::Scalar:
      return true;
    case KernelPath::Sse2:
#if defined(FX_NN_X86)
      return true;
#else
      return false;
#endif
    case KernelPath::Avx2:
#if defined(FX_NN_AVX2)
      return __builtin_cpu_supports("avx2") != 0;
#else
      return false;
#endif
    case KernelPath::Avx512:
      // The AVX-512 variant reuses AVX2 kernels where it has none of its own.
#if defined(FX_NN_AVX512)
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx2") != 0;
#else
      return false;
#endif
  }
  return false;
}

KernelPath bestKernelPath() {
  // Initialised once on the first call, even with several threads calling.
  static const KernelPath best = kernelPathSupported(KernelPath::Avx512) ? KernelPath::Avx512
                                 : kernelPathSupported(KernelPath::Avx2) ? KernelPath::Avx2
                                 : kernelPathSupported(KernelPath::Sse2) ? KernelPath::Sse2
                                                                         : KernelPath::Scalar;
  return best;
}

}  // namespace fx
