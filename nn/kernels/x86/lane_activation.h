#pragma once

#include <cstdint>

#include "nn/model_desc.h"

// The fused activation on a vector of lanes of type S (Sse2, Avx2, ...), as
// activate() in kernels.h applies it to one value. Include it where the lane
// types are included, after the file's instruction-set switch.

namespace fx::kernels {
namespace {

template <class S>
inline typename S::V activateLanes(typename S::V x, int32_t activation) {
  if (activation == static_cast<int32_t>(Activation::Relu)) return S::relu(x);
  if (activation == static_cast<int32_t>(Activation::Relu6)) return S::relu6(x);
  return x;
}

}  // namespace
}  // namespace fx::kernels
