#include "nn/kernels/exact_products.h"

#include "nn/kernels/kernels.h"

namespace fx::kernels {
namespace {

// Visits each output pixel's window taps inside the input, in the order ky,
// kx, and lets `start`, `take` and `finish` reduce them per channel in the
// output buffer. Taps outside the input are left out, never padded.
template <typename Start, typename Take, typename Finish>
void pool(const KernelArgs& args, Start start, Take take, Finish finish) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t c = out.c;
  if (elementCount(out) == 0) return;
  const int32_t kh = op.kernelH;
  const int32_t kw = op.kernelW;
  const int32_t padTop = leadingPad(in.h, out.h, op.strideY, kh, op.padding);
  const int32_t padLeft = leadingPad(in.w, out.w, op.strideX, kw, op.padding);
  for (int32_t oy = 0; oy < out.h; ++oy) {
    const int64_t y0 = static_cast<int64_t>(oy) * op.strideY - padTop;
    const TapRange rows = tapRange(y0, kh, in.h);
    for (int32_t ox = 0; ox < out.w; ++ox) {
      const int64_t x0 = static_cast<int64_t>(ox) * op.strideX - padLeft;
      const TapRange cols = tapRange(x0, kw, in.w);
      float* dst = out.data + (static_cast<size_t>(oy) * out.w + ox) * c;
      for (int32_t k = 0; k < c; ++k) dst[k] = start();
      for (int32_t ky = rows.first; ky < rows.last; ++ky) {
        const size_t iy = static_cast<size_t>(y0 + ky);
        for (int32_t kx = cols.first; kx < cols.last; ++kx) {
          const size_t ix = static_cast<size_t>(x0 + kx);
          const float* src = in.data + (iy * in.w + ix) * c;
          for (int32_t k = 0; k < c; ++k) dst[k] = take(dst[k], src[k]);
        }
      }
      const int64_t taps = static_cast<int64_t>(rows.last - rows.first) * (cols.last - cols.first);
      for (int32_t k = 0; k < c; ++k) dst[k] = activate(finish(dst[k], taps), op.activation);
    }
  }
}

}  // namespace

// Mean of the taps inside the input; padding never enters the mean.
void averagePool(const KernelArgs& args) {
  pool(
      args, [] { return 0.0f; }, [](float s, float v) { return s + v; },
      [](float s, int64_t taps) { return s / static_cast<float>(taps > 1 ? taps : 1); });
}

// Largest tap; a NaN tap is never greater and so never taken.
void maxPool(const KernelArgs& args) {
  pool(
      args, [] { return kEmptyMax; }, [](float r, float v) { return v > r ? v : r; },
      [](float r, int64_t) { return r; });
}

}  // namespace fx::kernels
