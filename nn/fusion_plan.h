#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nn/kernels/kernels.h"
#include "nn/model_desc.h"
#include "nn/op_state.h"
#include "nn/tensor_graph.h"

// The order in which the vectorised kernel variants run a network: element-
// wise operations fused into the convolutions and pools next to them.

namespace fx {

// An operation as the vectorised variants run it: one row of the table, with
// the element-wise operations fused into its output stage and the tensor it
// then writes, and those fused into the way it reads its input.
struct FusedOp {
  static constexpr int kMaxSteps = 4;
  struct Step {
    kernels::FusedKind kind;
    int32_t operand;  // Add, Mul: the other operand's tensor
    bool perChannel;
    bool operandFirst;
    bool padded;  // the operand has fewer channels, the rest read as zero
  };
  // The operation whose kernel runs (a convolution, a pool...): its index in
  // the network's table of operations and of their states.
  int32_t kernelOp;
  int32_t out;
  int32_t stepCount;
  Step steps[kMaxSteps];
  // The tensor read as the first input, and the element-wise steps that turn
  // its values into the operation's input (none: the operation's own input).
  int32_t input;
  int32_t inputStepCount;
  Step inputSteps[kMaxSteps];
  // The last operation it stands for (an index in the same table): it runs
  // in that operation's place in the table order.
  int32_t lastOp;
};

// Operation `index` of the table run on its own.
FusedOp unfused(size_t index, const OpDesc& op);

// Whether a step of this kind reads another tensor (Add, Mul).
inline bool readsOperand(kernels::FusedKind kind) {
  return kind == kernels::FusedKind::Add || kind == kernels::FusedKind::Mul;
}

// The fused plan of a loaded network (see fusion_plan.cpp): entries in run
// order, each with the table position it runs at.
std::vector<FusedOp> planFusion(const std::vector<TensorDesc>& shapes, const TensorGraph& graph);

}  // namespace fx
