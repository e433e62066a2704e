/*
 * Blends four channels of a pixel at once, leftovers singly; nearest-neighbour requests go to
 * resize().
 */
#include "nn/kernels/exact_products.h"

#include "nn/kernels/simd_config.h"

#if defined(FX_NN_X86)

#include "nn/kernels/x86/resize_simd.h"
#include "nn/kernels/x86/sse2_vec.h"

namespace fx::kernels {

void resizeSse2(const KernelArgs& args) {
  resizeSimd<Sse2>(args);
}

}  // namespace fx::kernels

#endif
