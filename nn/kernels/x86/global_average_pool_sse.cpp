#include "nn/kernels/simd_config.h"

#if defined(FX_NN_X86)

#include "nn/kernels/kernels.h"
#include "nn/kernels/x86/sse2_vec.h"

namespace fx::kernels {
namespace {

// B vectors of channel sums held in registers over all pixels; each sum starts
// at zero and takes the pixels in row-major order, as in the scalar kernel.
template <int B>
void channelMeans(const float* in, size_t pixels, int32_t c, float count, float* out) {
  __m128 sum[B];
  for (int b = 0; b < B; ++b) sum[b] = Sse2::zero();
  for (size_t p = 0; p < pixels; ++p) {
    const float* src = in + p * c;
    for (int b = 0; b < B; ++b) sum[b] = Sse2::add(sum[b], Sse2::load(src + 4 * b));
  }
  const __m128 divisor = Sse2::broadcast(count);
  for (int b = 0; b < B; ++b) Sse2::store(out + 4 * b, Sse2::div(sum[b], divisor));
}

}  // namespace

void globalAveragePoolSse2(const KernelArgs& args) {
  const ConstTensor& in = args.in0;
  const int32_t c = in.c;
  if (c <= 0) return;
  float* out = args.out.data;
  const size_t pixels = static_cast<size_t>(in.h) * static_cast<size_t>(in.w);
  const float count = static_cast<float>(pixels);
  int32_t k = 0;
  for (; k + 16 <= c; k += 16) channelMeans<4>(in.data + k, pixels, c, count, out + k);
  for (; k + 4 <= c; k += 4) channelMeans<1>(in.data + k, pixels, c, count, out + k);
  for (; k < c; ++k) {
    float sum = 0.0f;
    for (size_t p = 0; p < pixels; ++p) sum += in.data[p * c + k];
    out[k] = sum / count;
  }
}

}  // namespace fx::kernels

#endif
