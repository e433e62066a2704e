#include "nn/tensor_arena.h"

#include <cstdint>

#include "nn/memory_plan.h"

namespace fx {

float* TensorArena::reserve(std::size_t floats) {
  if (start_ != nullptr && floats <= usable_) return start_;
  // Room to move the start to a 64-byte boundary; a fresh vector releases
  // the old block rather than keeping its capacity.
  std::vector<float> grown(floats + static_cast<std::size_t>(kArenaAlignFloats), 0.0f);
  block_.swap(grown);
  const std::uintptr_t line = sizeof(float) * static_cast<std::uintptr_t>(kArenaAlignFloats);
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block_.data());
  start_ = block_.data() + ((line - at % line) % line) / sizeof(float);
  usable_ = floats;
  ++generation_;
  return start_;
}

}  // namespace fx
