/*
 * Maps each input element through a scalar function to the output element at the same index. The
 * output shape sets the count, so the input must hold at least as many values.
 */
#include "nn/kernels/exact_products.h"

#include <cmath>

#include "nn/kernels/kernels.h"

namespace fx::kernels {

void hardSwish(const KernelArgs& args) {
  const size_t n = elementCount(args.out);
  const float* in = args.in0.data;
  float* out = args.out.data;
  for (size_t i = 0; i < n; ++i) out[i] = hardSwishValue(in[i]);
}

void relu(const KernelArgs& args) {
  const size_t n = elementCount(args.out);
  const float* in = args.in0.data;
  float* out = args.out.data;
  for (size_t i = 0; i < n; ++i) {
    const float x = in[i];
    out[i] = x > 0.0f ? x : 0.0f;  // NaN becomes 0
  }
}

void relu6(const KernelArgs& args) {
  const size_t n = elementCount(args.out);
  const float* in = args.in0.data;
  float* out = args.out.data;
  for (size_t i = 0; i < n; ++i) {
    const float x = in[i];
    // -0 fails both comparisons and passes through, while relu turns it into +0; reordering the
    // tests can change such bits.
    out[i] = x < 0.0f ? 0.0f : (x > 6.0f ? 6.0f : x);  // NaN stays NaN
  }
}

void sigmoid(const KernelArgs& args) {
  const size_t n = elementCount(args.out);
  const float* in = args.in0.data;
  float* out = args.out.data;
  for (size_t i = 0; i < n; ++i) out[i] = sigmoidValue(in[i]);
}

}  // namespace fx::kernels
