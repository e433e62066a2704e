/*
 * Builds each output pixel from input positions computed by the helpers in resize_sampling.h, so
 * its sampling matches the vectorised kernels. One path copies a single source pixel whole and
 * returns; the other blends four neighbours, finding the row pair once per output row and the
 * column pair for each output pixel.
 */
#include "nn/kernels/exact_products.h"

#include <cstring>

#include "nn/kernels/kernels.h"
#include "nn/kernels/resize_sampling.h"

namespace fx::kernels {

// Nearest-neighbour or bilinear resize of the rows and columns; channels are
// kept. Bilinear honours the align-corners and half-pixel-centres flags.
void resize(const KernelArgs& args) {
  const OpDesc& op = *args.op;
  const ConstTensor& in = args.in0;
  const Tensor& out = args.out;
  const int32_t c = out.c;
  if (elementCount(out) == 0) return;

  if (resizeNearest(op)) {
    for (int32_t oy = 0; oy < out.h; ++oy) {
      // Going from 2 rows to 4, output rows 0, 1, 2, 3 read source rows 0, 0, 1, 1.
      const size_t sy = static_cast<size_t>(nearestSource(oy, in.h, out.h));
      for (int32_t ox = 0; ox < out.w; ++ox) {
        const size_t sx = static_cast<size_t>(nearestSource(ox, in.w, out.w));
        std::memcpy(out.data + (static_cast<size_t>(oy) * out.w + ox) * c, in.data + (sy * in.w + sx) * c,
                    sizeof(float) * c);
      }
    }
    return;
  }

  const bool alignCorners = resizeAlignCorners(op);
  const bool halfPixel = resizeHalfPixel(op);
  // For 2 rows to 4 this gives 0.5, or 1/3 with align-corners, where output row 3 lands on source
  // row 1.
  const float scaleY = linearScale(in.h, out.h, alignCorners);
  const float scaleX = linearScale(in.w, out.w, alignCorners);
  for (int32_t oy = 0; oy < out.h; ++oy) {
    // With half-pixel centres and 2 rows to 4, output row 0 samples -0.25: both indices clamp to 0
    // and the weights 1.25 and -0.25 still sum to 1.
    const LinearSample y = linearSample(oy, scaleY, halfPixel, in.h);
    const float wy0 = 1.0f - y.d;
    const float wy1 = y.d;
    const float* row0 = in.data + static_cast<size_t>(y.i0) * in.w * c;
    const float* row1 = in.data + static_cast<size_t>(y.i1) * in.w * c;
    for (int32_t ox = 0; ox < out.w; ++ox) {
      const LinearSample x = linearSample(ox, scaleX, halfPixel, in.w);
      const float wx0 = 1.0f - x.d;
      const float wx1 = x.d;
      const float* v00 = row0 + static_cast<size_t>(x.i0) * c;
      const float* v01 = row0 + static_cast<size_t>(x.i1) * c;
      const float* v10 = row1 + static_cast<size_t>(x.i0) * c;
      const float* v11 = row1 + static_cast<size_t>(x.i1) * c;
      float* dst = out.data + (static_cast<size_t>(oy) * out.w + ox) * c;
      for (int32_t k = 0; k < c; ++k) {
        // Each term is (value * row weight) * column weight, summed in
        // this order.
        dst[k] = (v00[k] * wy0) * wx0 + (v01[k] * wy0) * wx1 + (v10[k] * wy1) * wx0 + (v11[k] * wy1) * wx1;
      }
    }
  }
}

}  // namespace fx::kernels
