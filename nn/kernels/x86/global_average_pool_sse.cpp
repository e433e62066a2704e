#include "nn/kernels/simd_config.h"

#if defined(FX_NN_X86)

#include "nn/kernels/kernels.h"
#include "nn/kernels/x86/output_lanes.h"
#include "nn/kernels/x86/sse2_vec.h"

namespace fx::kernels {
namespace {

// B vectors of channel sums (from channel k) held in registers over all
// pixels; each sum starts at zero and takes the pixels in row-major order, as
// in the scalar kernel. With an input stage each value goes through it first.
template <int B, bool kStaged>
void channelMeans(const float* in, size_t pixels, int32_t c, int32_t k, float count, float* out,
                  const OutputStage* stage) {
  __m128 sum[B];
  for (int b = 0; b < B; ++b) sum[b] = Sse2::zero();
  for (size_t p = 0; p < pixels; ++p) {
    const size_t index = p * c + k;
    for (int b = 0; b < B; ++b) {
      __m128 x = Sse2::load(in + index + 4 * b);
      if constexpr (kStaged) x = applyStage<Sse2>(*stage, index + 4 * b, k + 4 * b, x);
      sum[b] = Sse2::add(sum[b], x);
    }
  }
  out += k;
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
  const OutputStage* stage = args.inputStage != nullptr && args.inputStage->stepCount > 0 ? args.inputStage : nullptr;
  int32_t k = 0;
  for (; k + 16 <= c; k += 16) {
    stage ? channelMeans<4, true>(in.data, pixels, c, k, count, out, stage)
          : channelMeans<4, false>(in.data, pixels, c, k, count, out, stage);
  }
  for (; k + 4 <= c; k += 4) {
    stage ? channelMeans<1, true>(in.data, pixels, c, k, count, out, stage)
          : channelMeans<1, false>(in.data, pixels, c, k, count, out, stage);
  }
  for (; k < c; ++k) {
    float sum = 0.0f;
    for (size_t p = 0; p < pixels; ++p) {
      const size_t index = p * c + k;
      sum += stage ? finishValue(*stage, in.data[index], index, k) : in.data[index];
    }
    out[k] = sum / count;
  }
}

}  // namespace fx::kernels

#endif
