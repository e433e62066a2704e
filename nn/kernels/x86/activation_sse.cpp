/*
 * Applies activations to the tensors as flat float arrays, ignoring their shape; the output's
 * element count sets the length, so the input must hold at least as many values.
 */
#include "nn/kernels/exact_products.h"

#include "nn/kernels/simd_config.h"

#if defined(FX_NN_X86)

#include "nn/kernels/kernels.h"
#include "nn/kernels/x86/output_lanes.h"
#include "nn/kernels/x86/sse2_vec.h"

namespace fx::kernels {
namespace {

// Applies `vector` four elements at a time and `scalar` to the last one to
// three.
template <typename Vector, typename Scalar>
void elementwise(const KernelArgs& args, Vector vector, Scalar scalar) {
  const size_t n = elementCount(args.out);
  const float* in = args.in0.data;
  float* out = args.out.data;
  size_t i = 0;
  // With n = 10, blocks start at 0 and 4, and the scalar loop finishes 8 and 9.
  for (; i + 4 <= n; i += 4) Sse2::store(out + i, vector(Sse2::load(in + i)));
  for (; i < n; ++i) out[i] = scalar(in[i]);
}

}  // namespace

void hardSwishSse2(const KernelArgs& args) {
  elementwise(args, hardSwishLanes<Sse2>, hardSwishValue);
}

void reluSse2(const KernelArgs& args) {
  elementwise(args, Sse2::relu, [](float x) { return x > 0.0f ? x : 0.0f; });
}

void relu6Sse2(const KernelArgs& args) {
  // NaN fails both tests and stays NaN, whereas the scalar relu above turns it into 0.
  elementwise(args, Sse2::relu6, [](float x) { return x < 0.0f ? 0.0f : (x > 6.0f ? 6.0f : x); });
}

}  // namespace fx::kernels

#endif
