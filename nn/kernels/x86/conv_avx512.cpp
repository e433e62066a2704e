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
#include "nn/kernels/x86/conv_simd.h"

namespace fx::kernels {

void convAvx512(const KernelArgs& args) {
  convSimd<Avx512>(args);
}

}  // namespace fx::kernels

#endif
