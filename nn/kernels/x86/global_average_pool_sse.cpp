/*
 * Averages channels sixteen per pass over the pixels, then four, then singly, as Sse2 has no
 * partial vectors.
 */
#include "nn/kernels/exact_products.h"

#include "nn/kernels/simd_config.h"

#if defined(FX_NN_X86)

#include "nn/kernels/x86/global_average_pool_simd.h"
#include "nn/kernels/x86/sse2_vec.h"

namespace fx::kernels {

void globalAveragePoolSse2(const KernelArgs& args) {
  globalAveragePoolSimd<Sse2>(args);
}

}  // namespace fx::kernels

#endif
