/*
 * Turns tensor accesses into lifetimes and packs tensors into one arena so that those alive at a
 * common step get separate floats. addSchedule has to run first, since planMemory,
 * memoryLowerBound and findPlanFault all take finished lifetimes. These three select tensors with
 * inArena and total their sizes with arenaFloatsOf, so the plan's length, the bound and the check
 * can be compared. The bound and the check do not rely on how the packing was done.
 */
#include "nn/memory_plan.h"

#include <algorithm>
#include <cstddef>

namespace fx {

void addSchedule(const std::vector<TensorAccess>& schedule, std::vector<TensorLifetime>& lifetimes) {
  // Kept per call, so each schedule must itself write a tensor before reading it; a write in a
  // schedule added earlier does not count.
  std::vector<bool> written(lifetimes.size(), false);
  for (const TensorAccess& a : schedule) {
    TensorLifetime& life = lifetimes[static_cast<size_t>(a.tensor)];
    if (a.write) {
      written[static_cast<size_t>(a.tensor)] = true;
    } else if (!written[static_cast<size_t>(a.tensor)]) {
      life.ownBuffer = true;
    }
    // The -1 of an unused tensor must be replaced explicitly, as min would keep it; max below
    // replaces it by itself.
    life.first = life.first < 0 ? a.position : std::min(life.first, a.position);
    life.last = std::max(life.last, a.position);
  }
}

int64_t arenaFloatsOf(int64_t elements) {
  // Integer division rounds up to whole lines: 1 and 16 give 16, 17 gives 32, 0 stays 0.
  return (elements + kArenaAlignFloats - 1) / kArenaAlignFloats * kArenaAlignFloats;
}

bool inArena(int64_t elements, const TensorLifetime& life) {
  return elements > 0 && life.first >= 0 && !life.ownBuffer;
}

MemoryPlan planMemory(const std::vector<int64_t>& elements, const std::vector<TensorLifetime>& lifetimes) {
  MemoryPlan plan;
  plan.offsets.assign(elements.size(), MemoryPlan::kNotInArena);
  std::vector<size_t> order;
  for (size_t t = 0; t < elements.size(); ++t) {
    if (inArena(elements[t], lifetimes[t])) order.push_back(t);
  }
  // Largest first; among equals the earlier-born first, so that the plan
  // does not depend on the sort's treatment of ties.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (elements[a] != elements[b]) return elements[a] > elements[b];
    if (lifetimes[a].first != lifetimes[b].first) return lifetimes[a].first < lifetimes[b].first;
    return a < b;
  });

  struct Placed {
    int64_t offset;
    int64_t size;
  };
  std::vector<size_t> placed;
  std::vector<Placed> neighbours;
  for (size_t t : order) {
    const int64_t size = arenaFloatsOf(elements[t]);
    neighbours.clear();
    for (size_t p : placed) {
      if (lifetimesMeet(lifetimes[t], lifetimes[p]))
        neighbours.push_back({plan.offsets[p], arenaFloatsOf(elements[p])});
    }
    std::sort(neighbours.begin(), neighbours.end(),
              [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    int64_t best = -1;
    int64_t bestGap = 0;
    int64_t end = 0;  // the highest end of the neighbours seen so far
    for (const Placed& n : neighbours) {
      const int64_t gap = n.offset - end;
      // Neighbours whose own lifetimes do not meet may overlap, making the gap negative; size is
      // positive here, so such a gap is passed over. The strict comparison keeps the lowest of
      // equal gaps. With neighbours at [0, 32) and [64, 80), a tensor of 32 floats lands at 32.
      if (gap >= size && (best < 0 || gap < bestGap)) {
        best = end;
        bestGap = gap;
      }
      // A neighbour that starts higher may still end below an earlier, longer one, hence max.
      end = std::max(end, n.offset + n.size);
    }
    // Without a fitting gap the tensor goes above all neighbours, or to 0 if there are none. Ends
    // are sums of rounded sizes, so offsets stay aligned.
    if (best < 0) best = end;
    plan.offsets[t] = best;
    plan.arenaFloats = std::max(plan.arenaFloats, best + size);
    placed.push_back(t);
  }
  return plan;
}

int64_t memoryLowerBound(const std::vector<int64_t>& elements, const std::vector<TensorLifetime>& lifetimes) {
  int32_t steps = 0;
  for (const TensorLifetime& life : lifetimes) steps = std::max(steps, life.last + 1);
  // Sizes added at birth and removed after death, then summed step by step.
  std::vector<int64_t> change(static_cast<size_t>(steps) + 1, 0);
  // For example, 16 floats alive at steps 0 to 1 and 32 at steps 1 to 2 give +16, +32, -16, -32
  // and a peak of 48.
  for (size_t t = 0; t < elements.size(); ++t) {
    if (!inArena(elements[t], lifetimes[t])) continue;
    const int64_t size = arenaFloatsOf(elements[t]);
    change[static_cast<size_t>(lifetimes[t].first)] += size;
    change[static_cast<size_t>(lifetimes[t].last) + 1] -= size;
  }
  int64_t alive = 0;
  int64_t most = 0;
  for (int64_t c : change) {
    alive += c;
    most = std::max(most, alive);
  }
  return most;
}

const char* findPlanFault(const std::vector<int64_t>& elements, const std::vector<TensorLifetime>& lifetimes,
                          const MemoryPlan& plan) {
  if (plan.offsets.size() != elements.size() || lifetimes.size() != elements.size()) return "one entry per tensor";
  int64_t total = 0;
  for (size_t t = 0; t < elements.size(); ++t) {
    const int64_t offset = plan.offsets[t];
    if (!inArena(elements[t], lifetimes[t])) {
      if (offset != MemoryPlan::kNotInArena) return "a tensor outside the arena has an offset";
      continue;
    }
    total += arenaFloatsOf(elements[t]);
    if (offset < 0 || offset % kArenaAlignFloats != 0) return "an arena tensor without an aligned offset";
    if (offset + elements[t] > plan.arenaFloats) return "a tensor reaches past the arena";
    for (size_t u = 0; u < t; ++u) {
      if (!inArena(elements[u], lifetimes[u]) || !lifetimesMeet(lifetimes[t], lifetimes[u])) continue;
      // Half-open ranges: tensors that only touch end to start do not count as sharing.
      if (offset < plan.offsets[u] + elements[u] && plan.offsets[u] < offset + elements[t]) {
        return "two tensors alive at the same step share floats";
      }
    }
  }
  if (plan.arenaFloats > total) return "the arena is longer than its tensors end to end";
  return nullptr;
}

}  // namespace fx
