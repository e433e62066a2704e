#pragma once

#include "nn/kernels/kernels.h"

// Vectorised DepthwiseConv body, instantiated by depthwise_conv_sse.cpp and
// depthwise_conv_avx2.cpp. Channels run S::kWidth at a time with the
// accumulators in registers; each value starts at its bias and takes the taps
// in the order ky, kx, as in the scalar definition. Leftover channels use the
// scalar formula.

namespace fx::kernels {
namespace {

template <class S, int B>
inline void depthwiseBlock(const float* in, int32_t inW, int32_t c, int64_t y0, int64_t x0,
                           TapRange rows, TapRange cols, int32_t kw, const float* weights,
                           const float* bias, float* dst, int32_t activation) {
    using V = typename S::V;
    V acc[B];
    for (int b = 0; b < B; ++b) acc[b] = S::load(bias + b * S::kWidth);
    for (int32_t ky = rows.first; ky < rows.last; ++ky) {
        const size_t iy = static_cast<size_t>(y0 + ky);
        for (int32_t kx = cols.first; kx < cols.last; ++kx) {
            const size_t ix = static_cast<size_t>(x0 + kx);
            const float* src = in + (iy * inW + ix) * c;
            const float* w = weights + (static_cast<size_t>(ky) * kw + kx) * c;
            for (int b = 0; b < B; ++b) {
                acc[b] = S::add(acc[b], S::mul(S::load(src + b * S::kWidth), S::load(w + b * S::kWidth)));
            }
        }
    }
    for (int b = 0; b < B; ++b) S::store(dst + b * S::kWidth, S::activate(acc[b], activation));
}

template <class S>
void depthwiseConvSimd(const KernelArgs& args) {
    constexpr int32_t kW = S::kWidth;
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
            float* dst = out.data + (static_cast<size_t>(oy) * out.w + ox) * c;
            int32_t k = 0;
            for (; k + 4 * kW <= c; k += 4 * kW) {
                depthwiseBlock<S, 4>(in.data + k, in.w, c, y0, x0, rows, cols, kw, args.weights + k,
                                     args.bias + k, dst + k, op.activation);
            }
            for (; k + kW <= c; k += kW) {
                depthwiseBlock<S, 1>(in.data + k, in.w, c, y0, x0, rows, cols, kw, args.weights + k,
                                     args.bias + k, dst + k, op.activation);
            }
            for (; k < c; ++k) {
                float acc = args.bias[k];
                for (int32_t ky = rows.first; ky < rows.last; ++ky) {
                    const size_t iy = static_cast<size_t>(y0 + ky);
                    for (int32_t kx = cols.first; kx < cols.last; ++kx) {
                        const size_t ix = static_cast<size_t>(x0 + kx);
                        acc += in.data[(iy * in.w + ix) * c + k] *
                               args.weights[(static_cast<size_t>(ky) * kw + kx) * c + k];
                    }
                }
                dst[k] = activate(acc, op.activation);
            }
        }
    }
}

}  // namespace
}  // namespace fx::kernels
