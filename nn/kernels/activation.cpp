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
    out[i] = x < 0.0f ? 0.0f : (x > 6.0f ? 6.0f : x);  // NaN stays NaN
  }
}

// exp is taken in double precision and rounded once to float32, so the result
// does not depend on a float32 exp's accuracy; for x below about -88.72 the
// rounded e is infinity and the output is exactly 0.
void sigmoid(const KernelArgs& args) {
  const size_t n = elementCount(args.out);
  const float* in = args.in0.data;
  float* out = args.out.data;
  for (size_t i = 0; i < n; ++i) {
    const float e = static_cast<float>(std::exp(-static_cast<double>(in[i])));
    out[i] = 1.0f / (e + 1.0f);
  }
}

}  // namespace fx::kernels
