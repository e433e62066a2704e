#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fx {

// One block of memory for the intermediate tensors of several networks that
// run one after another on one thread (the analysis worker's segmentation
// and face networks): each network's arena starts at the block's start, so
// the block is as large as the largest of them rather than their sum. A
// network's tensors hold their values only during its own run, so the
// networks never see each other's.
//
// The block moves when a larger network is loaded into it; the networks
// already in it find its new start by its generation (Network::run). Used by
// one thread at a time, like the networks.
class TensorArena {
 public:
  // Makes the block at least `floats` long from a 64-byte boundary and
  // returns that boundary (a new one, and a new generation, when it grew).
  float* reserve(std::size_t floats);

  float* start() const { return start_; }
  std::size_t floats() const { return usable_; }
  std::uint64_t generation() const { return generation_; }

 private:
  std::vector<float> block_;
  float* start_ = nullptr;
  std::size_t usable_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace fx
