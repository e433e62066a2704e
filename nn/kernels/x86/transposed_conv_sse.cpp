/*
 * Instantiates the shared transposed convolution template for the SSE2 lane type when FX_NN_X86 is
 * defined.
 */
#include "nn/kernels/exact_products.h"
#include "nn/kernels/simd_config.h"

#if defined(FX_NN_X86)

#include "nn/kernels/x86/sse2_vec.h"
#include "nn/kernels/x86/transposed_conv_simd.h"

namespace fx::kernels {

void transposedConvSse2(const KernelArgs& args) {
  transposedConvSimd<Sse2>(args);
}

}  // namespace fx::kernels

#endif
