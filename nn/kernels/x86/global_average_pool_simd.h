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

// B vectors of channels from k; with kPart the last holds only n channels.
// Each sum is one chain of dependent adds over all pixels, so a pass over the
// pixels runs as many chains side by side as it has vectors.
template <class S, int B, bool kStaged, bool kPart = false>
inline void channelMeans(const float* in, size_t pixels, int32_t c, int32_t k, float count, float* out,
                         const OutputStage* stage, int n = S::kWidth) {
  using V = typename S::V;
  V sum[B];
  for (int b = 0; b < B; ++b) sum[b] = S::zero();
  for (size_t p = 0; p < pixels; ++p) {
    const size_t index = p * c + k;
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) {
      V x = loadInBlock<S, kPart, B>(in + index + b * S::kWidth, b, n);
      if constexpr (kStaged) {
        x = kPart && b == B - 1 ? applyStage<S, kPart>(*stage, index + b * S::kWidth, k + b * S::kWidth, x, n)
                                : applyStage<S>(*stage, index + b * S::kWidth, k + b * S::kWidth, x);
      }
      sum[b] = S::add(sum[b], x);
    }
  }
  const V divisor = S::broadcast(count);
  for (int b = 0; b < B; ++b) {
    const V mean = S::div(sum[b], divisor);
    if (kPart && b == B - 1) {
      storeVector<S, kPart>(out + k + b * S::kWidth, mean, n);
    } else {
      S::store(out + k + b * S::kWidth, mean);
    }
  }
}

// A group of 1..kMaxGroup vectors from k, the last one partial with kPart.
constexpr int kMaxGroup = 8;
template <class S, bool kStaged, bool kPart>
inline void groupMeans(int group, const float* in, size_t pixels, int32_t c, int32_t k, float count, float* out,
                       const OutputStage* stage, int n) {
  switch (group) {
    case 1:
      return channelMeans<S, 1, kStaged, kPart>(in, pixels, c, k, count, out, stage, n);
    case 2:
      return channelMeans<S, 2, kStaged, kPart>(in, pixels, c, k, count, out, stage, n);
    case 3:
      return channelMeans<S, 3, kStaged, kPart>(in, pixels, c, k, count, out, stage, n);
    case 4:
      return channelMeans<S, 4, kStaged, kPart>(in, pixels, c, k, count, out, stage, n);
    case 5:
      return channelMeans<S, 5, kStaged, kPart>(in, pixels, c, k, count, out, stage, n);
    case 6:
      return channelMeans<S, 6, kStaged, kPart>(in, pixels, c, k, count, out, stage, n);
    case 7:
      return channelMeans<S, 7, kStaged, kPart>(in, pixels, c, k, count, out, stage, n);
    default:
      return channelMeans<S, kMaxGroup, kStaged, kPart>(in, pixels, c, k, count, out, stage, n);
  }
}

// Channels k.. : with masks, groups of up to kMaxGroup vectors; without,
// blocks of four vectors, single vectors, the narrower lane types, then one
// by one.
template <class S, bool kStaged>
inline void meansFrom(const ConstTensor& in, size_t pixels, float count, float* out, const OutputStage* stage,
                      int32_t k) {
  const int32_t c = in.c;
  if constexpr (S::kPartial) {
    // Up to kMaxGroup vectors per pass, the leftover channels as the last
    // vector of the last pass.
    const int part = (c - k) % S::kWidth;
    for (int total = (c - k + S::kWidth - 1) / S::kWidth; total > 0;) {
      const int group = total < kMaxGroup ? total : kMaxGroup;
      if (group == total && part > 0) {
        groupMeans<S, kStaged, true>(group, in.data, pixels, c, k, count, out, stage, part);
      } else {
        groupMeans<S, kStaged, false>(group, in.data, pixels, c, k, count, out, stage, S::kWidth);
      }
      k += group * S::kWidth;
      total -= group;
    }
    return;
  }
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
