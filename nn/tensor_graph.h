#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nn/memory_plan.h"
#include "nn/model_desc.h"
#include "nn/op_state.h"

// Who reads and writes each tensor of a loaded network, in table order: the
// one query that fusion planning and the memory plan share.

namespace fx {

// Whether a row's kind names an operation (other rows are passed over).
inline bool namesOperation(OpKind kind) {
  return kind >= OpKind::Conv && kind <= OpKind::TransposedConv;
}

inline bool hasSecondInput(OpKind kind) {
  return kind == OpKind::Add || kind == OpKind::Mul || kind == OpKind::Concat;
}

inline int64_t elementCountOf(const TensorDesc& t) {
  return static_cast<int64_t>(t.h) * t.w * t.c;
}

class TensorGraph {
 public:
  // `states` must outlive the graph; the three indices are the network's
  // input and outputs, which the caller writes and reads around a run.
  TensorGraph(const std::vector<OpState>& states, size_t tensorCount, int32_t input, int32_t output, int32_t output2);

  // How many operations read (an operation reading a tensor twice counts
  // twice) and write tensor t.
  int32_t readers(int32_t t) const { return readers_[static_cast<size_t>(t)]; }
  int32_t writers(int32_t t) const { return writers_[static_cast<size_t>(t)]; }
  // The tensor's only reader and writer are one operation each.
  bool usedOnce(int32_t t) const { return readers(t) == 1 && writers(t) == 1; }
  // The network's input or one of its outputs.
  bool isEndpoint(int32_t t) const { return t == input_ || t == output_ || t == output2_; }
  // Whether an operation at a table position strictly between `after` and
  // `before` writes tensor t.
  bool writtenBetween(size_t after, size_t before, int32_t t) const;
  // The table's own order as a schedule for the memory plan: each
  // operation's reads, then its write.
  std::vector<TensorAccess> tableSchedule() const;

  const std::vector<OpState>& states() const { return states_; }

 private:
  const std::vector<OpState>& states_;
  std::vector<int32_t> readers_;
  std::vector<int32_t> writers_;
  int32_t input_;
  int32_t output_;
  int32_t output2_;
};

}  // namespace fx
