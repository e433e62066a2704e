#include "nn/kernels/exact_products.h"

#include "nn/kernels/kernels.h"

namespace fx::kernels {

// Transposed convolution with weights in [Cout][kh][kw][Cin] order. The output
// starts at the bias; every input pixel then scatters, tap by tap, the dot
// product of its Cin values with one weight row into the output pixel the tap
// lands on. Each dot product is summed from zero in ci order and added to the
// output as one value. No activation.
void transposedConv(const KernelArgs& args) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t cin = in.c;
  const int32_t cout = out.c;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  if (elementCount(out) == 0) return;

  fillWithBias(out, args.bias);
  const int64_t cropTop = transposedCrop(in.h, out.h, op.strideY, kh);
  const int64_t cropLeft = transposedCrop(in.w, out.w, op.strideX, kw);
  for (int32_t iy = 0; iy < in.h; ++iy) {
    const int64_t y0 = static_cast<int64_t>(iy) * op.strideY - cropTop;
    const TapRange rows = tapRange(y0, kh, out.h);
    for (int32_t ix = 0; ix < in.w; ++ix) {
      const int64_t x0 = static_cast<int64_t>(ix) * op.strideX - cropLeft;
      const TapRange cols = tapRange(x0, kw, out.w);
      const float* src = in.data + (static_cast<size_t>(iy) * in.w + ix) * cin;
      for (int32_t ky = rows.first; ky < rows.last; ++ky) {
        const size_t oy = static_cast<size_t>(y0 + ky);
        for (int32_t kx = cols.first; kx < cols.last; ++kx) {
          const size_t ox = static_cast<size_t>(x0 + kx);
          float* dst = out.data + (oy * out.w + ox) * cout;
          for (int32_t co = 0; co < cout; ++co) {
            const float* w = args.weights + ((static_cast<size_t>(co) * kh + ky) * kw + kx) * cin;
            float d = 0.0f;
            for (int32_t ci = 0; ci < cin; ++ci) d += src[ci] * w[ci];
            dst[co] += d;
          }
        }
      }
    }
  }
}

}  // namespace fx::kernels
