#include "nn/kernels/exact_products.h"

#include "nn/kernels/kernels.h"

namespace fx::kernels {
namespace {

// Element-wise binary operation. An operand whose element count differs from
// the output's is a 1x1xC vector, broadcast over all pixels one value per
// channel.
template <typename Combine>
void binary(const KernelArgs& args, Combine combine) {
  const size_t n = elementCount(args.out);
  if (n == 0) return;
  const size_t c = static_cast<size_t>(args.out.c);
  const size_t pixels = n / c;
  const bool broadcast0 = elementCount(args.in0) != n;
  const bool broadcast1 = elementCount(args.in1) != n;
  const int32_t activation = args.op->activation;
  for (size_t p = 0; p < pixels; ++p) {
    const float* a = args.in0.data + (broadcast0 ? 0 : p * c);
    const float* b = args.in1.data + (broadcast1 ? 0 : p * c);
    float* out = args.out.data + p * c;
    for (size_t k = 0; k < c; ++k) out[k] = activate(combine(a[k], b[k]), activation);
  }
}

}  // namespace

void add(const KernelArgs& args) {
  binary(args, [](float a, float b) { return a + b; });
}

void mul(const KernelArgs& args) {
  binary(args, [](float a, float b) { return a * b; });
}

}  // namespace fx::kernels
