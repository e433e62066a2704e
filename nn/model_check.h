#pragma once

#include <cstdint>

#include "nn/model_desc.h"

namespace fx {

// The first reason found why a description cannot be run safely: a tensor
// index out of range, a shape that breaks the rules of its operation kind,
// a weight or bias slice outside the weight array (whose length is taken
// from weightCount), or a count too large. fx::Network::load refuses a
// description with a fault; model tables can be checked with it in tests.
// `what` is null when the description is sound; `op` is the operation row
// at fault, or -1 for the tables themselves.
struct ModelFault {
  int32_t op;
  const char* what;
};

ModelFault findModelFault(const ModelDesc& desc);

// Largest tensor and largest total tensor memory, in floats, that a network
// may allocate (1 GiB): far beyond any real-time model, small enough that a
// broken description cannot exhaust the host's memory.
constexpr int64_t kMaxNetworkFloats = int64_t{1} << 28;

}  // namespace fx
