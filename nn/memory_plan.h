#pragma once

#include <cstdint>
#include <vector>

// Where each intermediate tensor of a network lives during a run: tensors
// whose lifetimes do not meet share one arena, each at an offset chosen at
// load time.

namespace fx {

// The steps of a run during which a tensor holds a value someone needs: from
// the first step that writes it to the last step that reads or writes it
// (positions in the operation table, both ends included). A step reads its
// inputs before it has finished writing its output, so two tensors used at the
// same step are both alive there.
struct TensorLifetime {
  int32_t first = -1;  // -1: no step uses the tensor
  int32_t last = -1;
  // The tensor's value must outlive a run or come from before one (the
  // network's input and outputs, a tensor read before any step writes it):
  // it keeps a buffer of its own.
  bool ownBuffer = false;
};

inline bool lifetimesMeet(const TensorLifetime& a, const TensorLifetime& b) {
  return a.first <= b.last && b.first <= a.last;
}

// One tensor access of a schedule: the step at table position `position`
// reads or writes `tensor`.
struct TensorAccess {
  int32_t position;
  int32_t tensor;
  bool write;
};

// Widens `lifetimes` (one per tensor) to cover a schedule, the accesses of
// one way of running the network in run order, each step's reads before its
// write. A tensor that the schedule reads before writing it keeps its own
// buffer. Several schedules (the table's, the fused plan's) may be added:
// a plan valid for the sum is valid for each.
void addSchedule(const std::vector<TensorAccess>& schedule, std::vector<TensorLifetime>& lifetimes);

// Tensors in the arena start on 64-byte boundaries: element counts are
// rounded up to whole lines of floats.
constexpr int64_t kArenaAlignFloats = 16;
int64_t arenaFloatsOf(int64_t elements);

// Whether a tensor takes a place in the arena: it has elements, is used by
// some step and has no buffer of its own.
bool inArena(int64_t elements, const TensorLifetime& life);

// Offsets of the tensors in the arena.
struct MemoryPlan {
  static constexpr int64_t kNotInArena = -1;
  std::vector<int64_t> offsets;  // in floats from the arena's start; kNotInArena for the others
  int64_t arenaFloats = 0;       // the arena's length
};

// Greedy by size: the largest tensors are placed first, each in the smallest
// gap left between the tensors already placed whose lifetimes meet its own,
// or above them all. `elements` and `lifetimes` have one entry per tensor.
MemoryPlan planMemory(const std::vector<int64_t>& elements, const std::vector<TensorLifetime>& lifetimes);

// The largest total of arena tensors alive at one step, in floats (rounded as
// in the arena): no plan can be shorter.
int64_t memoryLowerBound(const std::vector<int64_t>& elements, const std::vector<TensorLifetime>& lifetimes);

// What is wrong with `plan` for these tensors, or null when nothing is: an
// arena tensor without an offset or reaching past the arena's end, another
// tensor given one, two tensors whose lifetimes meet sharing floats, or an
// arena longer than all its tensors laid end to end.
const char* findPlanFault(const std::vector<int64_t>& elements, const std::vector<TensorLifetime>& lifetimes,
                          const MemoryPlan& plan);

}  // namespace fx
