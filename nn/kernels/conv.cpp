/*
 * Builds each output pixel in its own place in the output buffer, which serves as the accumulator:
 * bias first, then the weighted inputs, then the activation. A 1x1 kernel with stride 1 takes a
 * direct path, while other windows are clipped to the input first. Inputs are still read after
 * outputs are written, so the two buffers must not overlap.
 */
#include "nn/kernels/exact_products.h"

#include "nn/kernels/kernels.h"

namespace fx::kernels {

// Convolution with weights in [kh][kw][Cin][Cout] order. For each output pixel
// the accumulators start at the bias and take the products in the order ky,
// kx, ci; taps outside the input are skipped (zero padding).
void conv(const KernelArgs& args) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t cin = in.c;
  const int32_t cout = out.c;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  const float* weights = args.weights;
  const float* bias = args.bias;
  if (elementCount(out) == 0) return;

  // Padding can be ignored here: its total would be output size minus input size, which is zero
  // when both have the same height and width, as this path requires.
  if (kh == 1 && kw == 1 && op.strideX == 1 && op.strideY == 1) {
    // Pointwise: output pixel p reads input pixel p, no window arithmetic.
    const size_t pixels = static_cast<size_t>(out.h) * static_cast<size_t>(out.w);
    for (size_t p = 0; p < pixels; ++p) {
      const float* src = in.data + p * cin;
      float* acc = out.data + p * cout;
      for (int32_t co = 0; co < cout; ++co) acc[co] = bias[co];
      for (int32_t ci = 0; ci < cin; ++ci) {
        const float v = src[ci];
        const float* w = weights + static_cast<size_t>(ci) * cout;
        for (int32_t co = 0; co < cout; ++co) acc[co] += v * w[co];
      }
      for (int32_t co = 0; co < cout; ++co) acc[co] = activate(acc[co], op.activation);
    }
    return;
  }

  // Example: input height 5, output 3, stride 2, kernel 3 and padding 0 give a total of 2, so
  // padTop is 1. Row 0 then starts at -1 and uses taps 1 and 2; row 2 starts at 3 and uses taps 0
  // and 1.
  const int32_t padTop = leadingPad(in.h, out.h, op.strideY, kh, op.padding);
  const int32_t padLeft = leadingPad(in.w, out.w, op.strideX, kw, op.padding);
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const int64_t y0 = static_cast<int64_t>(oy) * op.strideY - padTop;
    const TapRange rows = tapRange(y0, kh, in.h);
    for (int32_t ox = 0; ox < out.w; ++ox) {
      const int64_t x0 = static_cast<int64_t>(ox) * op.strideX - padLeft;
      const TapRange cols = tapRange(x0, kw, in.w);
      float* acc = out.data + (static_cast<size_t>(oy) * out.w + ox) * cout;
      for (int32_t co = 0; co < cout; ++co) acc[co] = bias[co];
      for (int32_t ky = rows.first; ky < rows.last; ++ky) {
        // y0 may be negative, but the clipped range keeps y0 + ky within the input, so the
        // unsigned cast cannot wrap.
        const size_t iy = static_cast<size_t>(y0 + ky);
        for (int32_t kx = cols.first; kx < cols.last; ++kx) {
          const size_t ix = static_cast<size_t>(x0 + kx);
          const float* src = in.data + (iy * in.w + ix) * cin;
          const float* tap = weights + (static_cast<size_t>(ky) * kw + kx) * cin * cout;
          for (int32_t ci = 0; ci < cin; ++ci) {
            const float v = src[ci];
            const float* w = tap + static_cast<size_t>(ci) * cout;
            for (int32_t co = 0; co < cout; ++co) acc[co] += v * w[co];
          }
        }
      }
      // Activation waits for the complete sum, since clamping partial sums would lose negative
      // contributions.
      for (int32_t co = 0; co < cout; ++co) acc[co] = activate(acc[co], op.activation);
    }
  }
}

}  // namespace fx::kernels
