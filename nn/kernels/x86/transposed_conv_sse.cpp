#include "nn/kernels/simd_config.h"

#if defined(FX_NN_X86)

#include <emmintrin.h>

#include "nn/kernels/kernels.h"

namespace fx::kernels {
namespace {

// The dot product of one input pixel with one weight row: the products are
// formed four at a time, then added one by one in ci order to a sum that
// starts at zero, as in the scalar definition.
float dot(const float* src, const float* w, int32_t cin) {
    float d = 0.0f;
    int32_t ci = 0;
    for (; ci + 4 <= cin; ci += 4) {
        alignas(16) float products[4];
        _mm_store_ps(products, _mm_mul_ps(_mm_loadu_ps(src + ci), _mm_loadu_ps(w + ci)));
        d += products[0];
        d += products[1];
        d += products[2];
        d += products[3];
    }
    for (; ci < cin; ++ci) d += src[ci] * w[ci];
    return d;
}

}  // namespace

void transposedConvSse2(const KernelArgs& args) {
    const OpDesc& op = *args.op;
    const ConstTensor& in = args.in0;
    const Tensor& out = args.out;
    const int32_t cin = in.c;
    const int32_t cout = out.c;
    const int32_t kh = op.kernelH;
    const int32_t kw = op.kernelW;
    if (elementCount(out) == 0) return;

    const size_t outPixels = static_cast<size_t>(out.h) * static_cast<size_t>(out.w);
    for (size_t p = 0; p < outPixels; ++p) {
        for (int32_t co = 0; co < cout; ++co) out.data[p * cout + co] = args.bias[co];
    }

    const int64_t fullH = (static_cast<int64_t>(in.h) - 1) * op.strideY + kh;
    const int64_t fullW = (static_cast<int64_t>(in.w) - 1) * op.strideX + kw;
    const int64_t cropTop = fullH > out.h ? (fullH - out.h) / 2 : 0;
    const int64_t cropLeft = fullW > out.w ? (fullW - out.w) / 2 : 0;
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
                        const float* w =
                            args.weights + ((static_cast<size_t>(co) * kh + ky) * kw + kx) * cin;
                        dst[co] += dot(src, w, cin);
                    }
                }
            }
        }
    }
}

}  // namespace fx::kernels

#endif
