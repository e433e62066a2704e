#include "nn/kernels/exact_products.h"

#include <cstring>

#include "nn/kernels/kernels.h"

namespace fx::kernels {

// Zero padding on rows, columns and channels. The leading amounts (rows
// above, columns left, channels in front) place the input; the trailing ones
// follow from the output shape.
void pad(const KernelArgs& args) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const size_t n = elementCount(out);
  if (n == 0) return;
  std::memset(out.data, 0, sizeof(float) * n);
  if (elementCount(in) == 0) return;

  const PadAmounts amounts = padAmounts(op);
  const size_t above = static_cast<size_t>(amounts.top);
  const size_t left = static_cast<size_t>(amounts.left);
  const size_t front = static_cast<size_t>(amounts.front);
  const size_t cin = static_cast<size_t>(in.c);
  const size_t cout = static_cast<size_t>(out.c);
  for (int32_t y = 0; y < in.h; ++y) {
    const float* src = in.data + static_cast<size_t>(y) * in.w * cin;
    float* dst = out.data + ((y + above) * out.w + left) * cout + front;
    if (cin == cout) {
      // Channels unchanged: the whole row is one block.
      std::memcpy(dst, src, sizeof(float) * cin * in.w);
      continue;
    }
    for (int32_t x = 0; x < in.w; ++x) {
      std::memcpy(dst + x * cout, src + x * cin, sizeof(float) * cin);
    }
  }
}

}  // namespace fx::kernels
