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

// Finishes and stores the S::kWidth outputs at out[index ...], channels k ...
template <class S>
inline void storeLanes(const OutputStage& stage, float* out, size_t index, int32_t k, typename S::V v) {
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
        const typename S::V o = S::load(s.operand + (s.perChannel ? static_cast<size_t>(k) : index));
        v = s.operandFirst ? S::add(o, v) : S::add(v, o);
        break;
      }
      case FusedKind::Mul: {
        const typename S::V o = S::load(s.operand + (s.perChannel ? static_cast<size_t>(k) : index));
        v = s.operandFirst ? S::mul(o, v) : S::mul(v, o);
        break;
      }
    }
  }
  S::store(out + index, v);
}

}  // namespace
}  // namespace fx::kernels
