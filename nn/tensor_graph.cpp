/*
 * Counts how often each tensor is read and written, and answers questions of order by scanning the
 * operation rows. The counts are taken once at construction, while the rows are only referenced,
 * so they must not change afterwards.
 */
#include "nn/tensor_graph.h"

namespace fx {

TensorGraph::TensorGraph(const std::vector<OpState>& states, size_t tensorCount, int32_t input, int32_t output,
                         int32_t output2)
    : states_(states),
      readers_(tensorCount, 0),
      writers_(tensorCount, 0),
      input_(input),
      output_(output),
      output2_(output2) {
  for (const OpState& s : states) {
    if (!namesOperation(s.desc.kind)) continue;
    ++readers_[static_cast<size_t>(s.desc.in0)];
    if (hasSecondInput(s.desc.kind)) ++readers_[static_cast<size_t>(s.desc.in1)];
    ++writers_[static_cast<size_t>(s.desc.out)];
  }
}

bool TensorGraph::writtenBetween(size_t after, size_t before, int32_t t) const {
  // Both ends are excluded, so neighbouring positions such as 4 and 5 give an empty range and
  // false.
  for (size_t j = after + 1; j < before; ++j) {
    if (namesOperation(states_[j].desc.kind) && states_[j].desc.out == t) return true;
  }
  return false;
}

std::vector<TensorAccess> TensorGraph::tableSchedule() const {
  std::vector<TensorAccess> schedule;
  for (size_t i = 0; i < states_.size(); ++i) {
    const OpDesc& op = states_[i].desc;
    if (!namesOperation(op.kind)) continue;
    const int32_t at = static_cast<int32_t>(i);
    // An operation that takes the same tensor twice records two reads, matching the count in
    // readers_.
    schedule.push_back({at, op.in0, false});
    if (hasSecondInput(op.kind)) schedule.push_back({at, op.in1, false});
    schedule.push_back({at, op.out, true});
  }
  return schedule;
}

}  // namespace fx
