#pragma once

#include <cstddef>
#include <cstdint>

#include "nn/kernels/kernels.h"

// The end of an output vector's life in the vectorised kernels, written once
// against a lane type S (Sse2, Avx2, Avx512 and their narrower halves): the
// fused activation, the fused steps of an output stage, the store. Every lane
// follows finishValue() in kernels.h operation for operation, so a vector
// finishes bit-identical to the scalar path. Include it after the lane types,
// below the file's instruction-set switch.

namespace fx::kernels {
namespace {

template <class S>
inline typename S::V activateLanes(typename S::V x, int32_t activation) {
  if (activation == static_cast<int32_t>(Activation::Relu)) return S::relu(x);
  if (activation == static_cast<int32_t>(Activation::Relu6)) return S::relu6(x);
  return x;
}

// (x * clamp(x + 3, 0, 6)) * (1/6), as hardSwishValue().
template <class S>
inline typename S::V hardSwishLanes(typename S::V x) {
  const typename S::V t = S::relu6(S::add(x, S::broadcast(3.0f)));
  return S::mul(S::mul(x, t), S::broadcast(kOneSixth));
}

// A whole vector, or with kPart the first n lanes of one (lane types with
// S::kPartial only).
template <class S, bool kPart>
inline typename S::V loadLanes(const float* p, int n) {
  if constexpr (kPart) {
    return S::loadPart(p, n);
  } else {
    (void)n;
    return S::load(p);
  }
}

template <class S, bool kPart>
inline void storeVector(float* p, typename S::V v, int n) {
  if constexpr (kPart) {
    S::storePart(p, v, n);
  } else {
    (void)n;
    S::store(p, v);
  }
}

// Vector b of a block of B: with kPart the block's last vector is partial.
template <class S, bool kPart, int B>
inline typename S::V loadInBlock(const float* p, int b, int n) {
  if constexpr (kPart) {
    if (b == B - 1) return S::loadPart(p, n);
  }
  (void)b;
  (void)n;
  return S::load(p);
}

template <class S, bool kPart, int B>
inline void storeInBlock(const OutputStage& stage, float* out, size_t index, int32_t k, typename S::V v, int b, int n);

// The operand of a binary step for the S::kWidth values (with kPart the
// first n) at position index ..., channels k ...; an operand with fewer
// channels than the output reads zero beyond its own.
template <class S, bool kPart>
inline typename S::V stepOperandLanes(const FusedStep& s, size_t index, int32_t k, int n) {
  if (s.perChannel) return loadLanes<S, kPart>(s.operand + k, n);
  if (s.operandChannels == 0) return loadLanes<S, kPart>(s.operand + index, n);
  const int inside = s.operandChannels - k < n ? s.operandChannels - k : n;
  if (inside <= 0) return S::zero();
  const float* src = s.operand + pixelOf(s, index, k) * static_cast<size_t>(s.operandChannels) + static_cast<size_t>(k);
  if constexpr (S::kPartial) {
    return S::loadPart(src, inside);
  } else {
    if (inside == S::kWidth) return S::load(src);
    alignas(64) float lanes[S::kWidth] = {};
    for (int i = 0; i < inside; ++i) lanes[i] = src[i];
    return S::load(lanes);
  }
}

// The activation and fused steps of `stage` on the S::kWidth values (with
// kPart the first n) at position index ..., channels k ...
template <class S, bool kPart = false>
inline typename S::V applyStage(const OutputStage& stage, size_t index, int32_t k, typename S::V v, int n = S::kWidth) {
  v = activateLanes<S>(v, stage.activation);
  for (int32_t i = 0; i < stage.stepCount; ++i) {
    const FusedStep& s = stage.steps[i];
    switch (s.kind) {
      case FusedKind::Relu:
        v = S::relu(v);
        break;
      case FusedKind::Relu6:
        v = S::relu6(v);
        break;
      case FusedKind::HardSwish:
        v = hardSwishLanes<S>(v);
        break;
      case FusedKind::Add: {
        const typename S::V o = stepOperandLanes<S, kPart>(s, index, k, n);
        v = s.operandFirst ? S::add(o, v) : S::add(v, o);
        break;
      }
      case FusedKind::Mul: {
        const typename S::V o = stepOperandLanes<S, kPart>(s, index, k, n);
        v = s.operandFirst ? S::mul(o, v) : S::mul(v, o);
        break;
      }
    }
  }
  return v;
}

// Finishes and stores the S::kWidth outputs (with kPart the first n) at
// out[index ...], channels k ...
template <class S, bool kPart = false>
inline void storeLanes(const OutputStage& stage, float* out, size_t index, int32_t k, typename S::V v,
                       int n = S::kWidth) {
  storeVector<S, kPart>(out + index, applyStage<S, kPart>(stage, index, k, v, n), n);
}

template <class S, bool kPart, int B>
inline void storeInBlock(const OutputStage& stage, float* out, size_t index, int32_t k, typename S::V v, int b, int n) {
  if (kPart && b == B - 1) {
    storeLanes<S, kPart>(stage, out, index, k, v, n);
  } else {
    storeLanes<S>(stage, out, index, k, v);
  }
}

}  // namespace
}  // namespace fx::kernels
