#include "nn/kernels/exact_products.h"

#include <cstring>

#include "nn/kernels/kernels.h"

namespace fx::kernels {

// Joins two tensors: per pixel along the channels when the axis is the
// channel axis, otherwise the two element sequences end to end, the first
// operand first.
void concat(const KernelArgs& args) {
  const ConstTensor& a = args.in0;
  const ConstTensor& b = args.in1;
  float* out = args.out.data;
  const size_t countA = elementCount(a);
  const size_t countB = elementCount(b);

  if (concatAxis(*args.op) == kChannelAxis) {
    // The operands and the output have the same pixel count; taking it
    // from the shape rather than dividing by the first operand's channels
    // keeps a zero-channel operand well defined.
    const size_t pixels = static_cast<size_t>(a.h) * static_cast<size_t>(a.w);
    const size_t ca = static_cast<size_t>(a.c);
    const size_t cb = static_cast<size_t>(b.c);
    if (ca + cb == 0) return;
    for (size_t p = 0; p < pixels; ++p) {
      float* dst = out + p * (ca + cb);
      if (ca > 0) std::memcpy(dst, a.data + p * ca, sizeof(float) * ca);
      if (cb > 0) std::memcpy(dst + ca, b.data + p * cb, sizeof(float) * cb);
    }
    return;
  }

  if (countA > 0) std::memcpy(out, a.data, sizeof(float) * countA);
  if (countB > 0) std::memcpy(out + countA, b.data, sizeof(float) * countB);
}

}  // namespace fx::kernels
