#include "nn/kernels/exact_products.h"

#include <cstring>

#include "nn/kernels/kernels.h"

namespace fx::kernels {

// Same element sequence, new shape: copies the smaller of the two counts.
void reshape(const KernelArgs& args) {
  const size_t inCount = elementCount(args.in0);
  const size_t outCount = elementCount(args.out);
  const size_t n = inCount < outCount ? inCount : outCount;
  if (n > 0) std::memcpy(args.out.data, args.in0.data, sizeof(float) * n);
}

}  // namespace fx::kernels
