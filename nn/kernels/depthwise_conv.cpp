#include "nn/kernels/exact_products.h"

#include "nn/kernels/kernels.h"

namespace fx::kernels {

// Depthwise convolution, depth multiplier 1: output channel k filters input
// channel k with weights in [kh][kw][C] order. Accumulators start at the bias
// and take the taps in the order ky, kx; taps outside the input are skipped.
void depthwiseConv(const KernelArgs& args) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t c = out.c;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  if (elementCount(out) == 0) return;

  const int32_t padTop = leadingPad(in.h, out.h, op.strideY, kh, op.padding);
  const int32_t padLeft = leadingPad(in.w, out.w, op.strideX, kw, op.padding);
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const int64_t y0 = static_cast<int64_t>(oy) * op.strideY - padTop;
    const TapRange rows = tapRange(y0, kh, in.h);
    for (int32_t ox = 0; ox < out.w; ++ox) {
      const int64_t x0 = static_cast<int64_t>(ox) * op.strideX - padLeft;
      const TapRange cols = tapRange(x0, kw, in.w);
      float* acc = out.data + (static_cast<size_t>(oy) * out.w + ox) * c;
      for (int32_t k = 0; k < c; ++k) acc[k] = args.bias[k];
      for (int32_t ky = rows.first; ky < rows.last; ++ky) {
        const size_t iy = static_cast<size_t>(y0 + ky);
        for (int32_t kx = cols.first; kx < cols.last; ++kx) {
          const size_t ix = static_cast<size_t>(x0 + kx);
          const float* src = in.data + (iy * in.w + ix) * c;
          const float* w = args.weights + (static_cast<size_t>(ky) * kw + kx) * c;
          for (int32_t k = 0; k < c; ++k) acc[k] += src[k] * w[k];
        }
      }
      for (int32_t k = 0; k < c; ++k) acc[k] = activate(acc[k], op.activation);
    }
  }
}

}  // namespace fx::kernels
