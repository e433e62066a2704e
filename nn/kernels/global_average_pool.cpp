#include "nn/kernels/exact_products.h"

#include "nn/kernels/kernels.h"

namespace fx::kernels {

// Mean of every channel over all pixels: the sums start at zero and take the
// pixels in row-major order, then are divided by the float32 pixel count. The
// window fields of the operation are ignored.
void globalAveragePool(const KernelArgs& args) {
  const ConstTensor& in = args.in0;
  const int32_t c = in.c;
  if (c <= 0) return;
  float* out = args.out.data;
  const size_t pixels = static_cast<size_t>(in.h) * static_cast<size_t>(in.w);
  for (int32_t k = 0; k < c; ++k) out[k] = 0.0f;
  for (size_t p = 0; p < pixels; ++p) {
    const float* src = in.data + p * c;
    for (int32_t k = 0; k < c; ++k) out[k] += src[k];
  }
  const float count = static_cast<float>(pixels);
  for (int32_t k = 0; k < c; ++k) out[k] /= count;
}

}  // namespace fx::kernels
