// Standard and engine headers come first so that their inline functions stay
// plain x86-64 code; everything after the target switch may use AVX2 and runs
// only after the CPU check in kernel_path.cpp.
#include "nn/kernels/exact_products.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nn/kernels/kernels.h"
#include "nn/kernels/simd_config.h"

#if defined(FX_NN_AVX2)

#pragma GCC target("avx2")
#include "nn/kernels/x86/avx2_vec.h"
#include "nn/kernels/x86/depthwise_conv_simd.h"

namespace fx::kernels {

void depthwiseConvAvx2(const KernelArgs& args) {
  depthwiseConvSimd<Avx2>(args);
}

}  // namespace fx::kernels

#endif
