#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nn/kernels/kernels.h"
#include "nn/kernels/x86/output_lanes.h"

// Vectorised GlobalAveragePool body, instantiated by
// global_average_pool_sse.cpp and global_average_pool_avx512.cpp. Channel
// sums are held in registers over all pixels; each sum starts at zero and
// takes the pixels in row-major order, as in the scalar kernel, and is divided
// by the float32 pixel count. With an input stage each value goes through it
// as it is read.

namespace fx::kernels {
namespace {

template <class S, int B, bool kStaged>
inline void channelMeans(const float* in, size_t pixels, int32_t c, int32_t k, float count, float* out,
                         const OutputStage* stage) {
  using V = typename S::V;
  V sum[B];
  for (int b = 0; b < B; ++b) sum[b] = S::zero();
  for (size_t p = 0; p < pixels; ++p) {
    const size_t index = p * c + k;
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) {
      V x = S::load(in + index + b * S::kWidth);
      if constexpr (kStaged) x = applyStage<S>(*stage, index + b * S::kWidth, k + b * S::kWidth, x);
      sum[b] = S::add(sum[b], x);
    }
  }
  const V divisor = S::broadcast(count);
  for (int b = 0; b < B; ++b) S::store(out + k + b * S::kWidth, S::div(sum[b], divisor));
}

// Channels k.. : blocks of four vectors, single vectors, the narrower lane
// types, then one by one.
template <class S, bool kStaged>
inline void meansFrom(const ConstTensor& in, size_t pixels, float count, float* out, const OutputStage* stage,
                      int32_t k) {
  const int32_t c = in.c;
  for (; k + 4 * S::kWidth <= c; k += 4 * S::kWidth)
    channelMeans<S, 4, kStaged>(in.data, pixels, c, k, count, out, stage);
  for (; k + S::kWidth <= c; k += S::kWidth) channelMeans<S, 1, kStaged>(in.data, pixels, c, k, count, out, stage);
  if constexpr (!std::is_same_v<typename S::Half, S>) {
    meansFrom<typename S::Half, kStaged>(in, pixels, count, out, stage, k);
  } else {
    for (; k < c; ++k) {
      float sum = 0.0f;
      for (size_t p = 0; p < pixels; ++p) {
        const size_t index = p * c + k;
        sum += kStaged ? finishValue(*stage, in.data[index], index, k) : in.data[index];
      }
      out[k] = sum / count;
    }
  }
}

template <class S>
void globalAveragePoolSimd(const KernelArgs& args) {
  const ConstTensor& in = args.in0;
  if (in.c <= 0) return;
  const size_t pixels = static_cast<size_t>(in.h) * static_cast<size_t>(in.w);
  const float count = static_cast<float>(pixels);
  const OutputStage* stage = args.inputStage != nullptr && args.inputStage->stepCount > 0 ? args.inputStage : nullptr;
  if (stage != nullptr) {
    meansFrom<S, true>(in, pixels, count, args.out.data, stage, 0);
  } else {
    meansFrom<S, false>(in, pixels, count, args.out.data, stage, 0);
  }
}

}  // namespace
}  // namespace fx::kernels
