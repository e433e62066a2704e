#include "nn/fusion_plan.h"

#include <algorithm>
#include <cstdint>

namespace fx {
namespace {

using kernels::FusedKind;

// The one mapping from an element-wise operation kind to its fused step;
// false for the kinds that have none.
bool fusedKindOf(OpKind kind, FusedKind& fused) {
  switch (kind) {
    case OpKind::Relu:
      fused = FusedKind::Relu;
      return true;
    case OpKind::Relu6:
      fused = FusedKind::Relu6;
      return true;
    case OpKind::HardSwish:
      fused = FusedKind::HardSwish;
      return true;
    case OpKind::Add:
      fused = FusedKind::Add;
      return true;
    case OpKind::Mul:
      fused = FusedKind::Mul;
      return true;
    default:
      return false;
  }
}

bool isActivation(OpKind kind) {
  return kind == OpKind::Relu || kind == OpKind::Relu6 || kind == OpKind::HardSwish;
}

bool isBinary(OpKind kind) {
  return kind == OpKind::Add || kind == OpKind::Mul;
}

FusedOp::Step plainStep(FusedKind kind) {
  return FusedOp::Step{kind, 0, false, false, false};
}

// The step of a fused activation field (Add and Mul carry one); false for
// values that apply nothing.
bool activationStep(int32_t activation, FusedOp::Step& step) {
  if (activation == static_cast<int32_t>(Activation::Relu)) {
    step = plainStep(FusedKind::Relu);
    return true;
  }
  if (activation == static_cast<int32_t>(Activation::Relu6)) {
    step = plainStep(FusedKind::Relu6);
    return true;
  }
  return false;
}

// What fusing an element-wise operation into a plan entry takes.
struct Fusion {
  size_t producer = 0;  // the plan entry that takes the steps
  FusedOp::Step step{};
  bool hasExtra = false;  // a second step: the binary operation's own activation
  FusedOp::Step extra{};
  size_t pad = SIZE_MAX;  // a Pad entry whose result the step now makes itself
};

class FusionPlanner {
 public:
  FusionPlanner(const std::vector<TensorDesc>& shapes, const TensorGraph& graph)
      : shapes_(shapes), graph_(graph), states_(graph.states()) {}

  std::vector<FusedOp> plan();

 private:
  const TensorDesc& shape(int32_t t) const { return shapes_[static_cast<size_t>(t)]; }
  // One past the latest plan entry writing tensor t, 0 for none.
  size_t latestWriter(int32_t t) const {
    size_t e = plan_.size();
    while (e > 0 && plan_[e - 1].out != t) --e;
    return e;
  }
  bool tryFuse(size_t index, int slot, Fusion& fusion) const;
  void absorbInputChain(FusedOp& entry, size_t index);
  void erase(size_t entry) { plan_.erase(plan_.begin() + static_cast<std::ptrdiff_t>(entry)); }

  const std::vector<TensorDesc>& shapes_;
  const TensorGraph& graph_;
  const std::vector<OpState>& states_;
  std::vector<FusedOp> plan_;
};

// Whether element-wise operation `index` can become a step of the latest
// plan entry writing its input `slot`; fills `fusion` when it can.
bool FusionPlanner::tryFuse(size_t index, int slot, Fusion& fusion) const {
  const OpDesc& op = states_[index].desc;
  const int32_t t = slot == 0 ? op.in0 : op.in1;
  const size_t e = latestWriter(t);
  if (e == 0) return false;
  fusion = Fusion{};
  fusion.producer = e - 1;
  const FusedOp& producer = plan_[fusion.producer];
  const OpDesc& p = states_[static_cast<size_t>(producer.kernelOp)].desc;
  const TensorDesc& ts = shape(t);
  const TensorDesc& us = shape(op.out);
  if ((p.kind != OpKind::Conv && p.kind != OpKind::DepthwiseConv) || !graph_.usedOnce(t) || graph_.isEndpoint(t) ||
      producer.input == op.out || ts.c != us.c || elementCountOf(ts) != elementCountOf(us)) {
    return false;
  }
  for (int32_t s = 0; s < producer.inputStepCount; ++s) {
    if (producer.inputSteps[s].operand == op.out) return false;
  }
  for (int32_t s = 0; s < producer.stepCount; ++s) {
    if (readsOperand(producer.steps[s].kind) && producer.steps[s].operand == op.out) return false;
  }
  // Nothing run between the producer's place and here writes its input or
  // the operand of one of its steps: both are read later now.
  const size_t from = static_cast<size_t>(producer.lastOp);
  if (graph_.writtenBetween(from, index, producer.input)) return false;
  for (int32_t s = 0; s < producer.stepCount; ++s) {
    if (readsOperand(producer.steps[s].kind) && graph_.writtenBetween(from, index, producer.steps[s].operand)) {
      return false;
    }
  }
  for (int32_t s = 0; s < producer.inputStepCount; ++s) {
    if (readsOperand(producer.inputSteps[s].kind) &&
        graph_.writtenBetween(from, index, producer.inputSteps[s].operand)) {
      return false;
    }
  }
  FusedKind kind{};
  fusedKindOf(op.kind, kind);
  fusion.step = plainStep(kind);
  if (isBinary(op.kind)) {
    const int32_t operand = slot == 0 ? op.in1 : op.in0;
    const int64_t n = elementCountOf(us);
    const int64_t operandCount = elementCountOf(shape(operand));
    if (operand == t || operand == op.out || (operandCount != n && operandCount != us.c)) return false;
    fusion.step.operand = operand;
    fusion.step.perChannel = operandCount != n;
    fusion.step.operandFirst = slot == 1;  // the other operand comes first
    // An operand that a Pad makes from a tensor by adding trailing zero
    // channels, for this operation only: the step reads that tensor and
    // zero beyond its channels, and the Pad leaves the plan.
    const size_t w = operandCount == n ? latestWriter(operand) : 0;
    if (w > 0) {
      const FusedOp& pad = plan_[w - 1];
      const OpDesc& po = states_[static_cast<size_t>(pad.kernelOp)].desc;
      const PadAmounts amounts = padAmounts(po);
      const TensorDesc& src = shape(po.in0);
      if (po.kind == OpKind::Pad && pad.stepCount == 0 && pad.inputStepCount == 0 && amounts.top == 0 &&
          amounts.bottom == 0 && amounts.left == 0 && amounts.right == 0 && amounts.front == 0 && src.h == us.h &&
          src.w == us.w && src.c > 0 && graph_.usedOnce(operand) && !graph_.isEndpoint(operand) && po.in0 != op.out &&
          !graph_.writtenBetween(static_cast<size_t>(pad.lastOp), index, po.in0)) {
        fusion.step.operand = po.in0;
        fusion.step.padded = true;
        fusion.pad = w - 1;
      }
    }
    fusion.hasExtra = activationStep(op.activation, fusion.extra);
  }
  return producer.stepCount + (fusion.hasExtra ? 2 : 1) <= FusedOp::kMaxSteps;
}

// A pointwise Conv or a GlobalAveragePool whose input is made by a chain of
// element-wise operations (Add, Mul, Relu, Relu6, HardSwish), each result read
// by the next only, reads the chain's first tensor instead and applies the
// chain's steps to each value as it reads it; the chain's operations leave
// the plan. Each value still goes through the same operations in the same
// order, so results stay bit-identical. Every tensor the chain reads is read
// later now, so none may be written between its operation's place and the
// consumer's, and none may be the consumer's output.
void FusionPlanner::absorbInputChain(FusedOp& entry, size_t index) {
  const OpDesc& op = states_[index].desc;
  const TensorDesc& xs = shape(op.in0);
  const bool pointwise = op.kind == OpKind::Conv && op.kernelH == 1 && op.kernelW == 1 && op.strideX == 1 &&
                         op.strideY == 1 && xs.c <= kernels::kMaxStagedChannels;
  if (!pointwise && op.kind != OpKind::GlobalAveragePool) return;
  const int64_t n = elementCountOf(xs);
  auto full = [&](int32_t t) { return elementCountOf(shape(t)) == n && shape(t).c == xs.c; };
  auto plainElementwise = [&](const FusedOp& e) {
    FusedKind unused{};
    return e.stepCount == 0 && e.inputStepCount == 0 &&
           fusedKindOf(states_[static_cast<size_t>(e.kernelOp)].desc.kind, unused);
  };

  // Walks from the consumer's input back to the chain's first tensor; the
  // steps come out last one first.
  FusedOp::Step steps[FusedOp::kMaxSteps];
  int32_t stepCount = 0;
  std::vector<size_t> absorbed;
  int32_t current = op.in0;
  while (true) {
    const size_t e = latestWriter(current);
    if (e == 0 || !plainElementwise(plan_[e - 1])) break;
    const size_t entryIndex = e - 1;
    const size_t entryPosition = static_cast<size_t>(plan_[entryIndex].lastOp);
    const OpDesc& eo = states_[static_cast<size_t>(plan_[entryIndex].kernelOp)].desc;
    if (!graph_.usedOnce(current) || graph_.isEndpoint(current) || !full(current)) break;
    FusedKind kind{};
    fusedKindOf(eo.kind, kind);
    FusedOp::Step group[2];
    int32_t groupCount = 0;
    int32_t base = eo.in0;
    if (isBinary(eo.kind)) {
      // The base is a full operand, preferably one that another element-wise
      // operation makes (the chain goes on there); the other is the operand.
      int baseSlot = -1;
      for (int slot = 0; slot < 2; ++slot) {
        const int32_t t = slot == 0 ? eo.in0 : eo.in1;
        if (!full(t)) continue;
        const size_t w = latestWriter(t);
        if (baseSlot < 0 || (w > 0 && plainElementwise(plan_[w - 1]))) baseSlot = slot;
      }
      if (baseSlot < 0) break;
      base = baseSlot == 0 ? eo.in0 : eo.in1;
      const int32_t operand = baseSlot == 0 ? eo.in1 : eo.in0;
      const int64_t operandCount = elementCountOf(shape(operand));
      if (operand == base || (!full(operand) && operandCount != xs.c)) break;
      if (operand == op.out || graph_.writtenBetween(entryPosition, index, operand)) break;
      group[groupCount++] = FusedOp::Step{kind, operand, !full(operand), baseSlot == 1, false};
      if (activationStep(eo.activation, group[groupCount])) ++groupCount;
    } else {
      if (!full(base)) break;
      group[groupCount++] = plainStep(kind);
    }
    if (base == op.out || graph_.writtenBetween(entryPosition, index, base)) break;
    if (stepCount + groupCount > FusedOp::kMaxSteps) break;
    for (int32_t g = groupCount; g-- > 0;) steps[stepCount++] = group[g];
    absorbed.push_back(entryIndex);
    current = base;
  }
  if (absorbed.empty()) return;
  entry.input = current;
  entry.inputStepCount = stepCount;
  for (int32_t s = 0; s < stepCount; ++s) entry.inputSteps[s] = steps[stepCount - 1 - s];
  std::sort(absorbed.begin(), absorbed.end());
  for (size_t a = absorbed.size(); a-- > 0;) erase(absorbed[a]);
}

// An element-wise operation (Relu, Relu6, HardSwish, or Add / Mul with a
// tensor of the same shape or one value per channel) that consumes the only
// use of a Conv or DepthwiseConv output becomes a step of that convolution's
// output stage, and the convolution runs in the consumer's place writing the
// consumer's output. Each value goes through exactly the operations, in the
// order, that the table gives it, so the outputs stay bit-identical to the
// scalar run; the tensor in between is never written. The conditions keep
// the move safe: the intermediate tensor has one writer and one reader and is
// no model input or output, nothing run in between writes the convolution's
// input, and no tensor that the fused kernel reads is the one it writes.
std::vector<FusedOp> FusionPlanner::plan() {
  plan_.reserve(states_.size());
  for (size_t i = 0; i < states_.size(); ++i) {
    const OpDesc& op = states_[i].desc;
    if (!namesOperation(op.kind)) continue;
    Fusion fusion;
    const bool fuse = (isActivation(op.kind) || isBinary(op.kind)) &&
                      (tryFuse(i, 0, fusion) || (isBinary(op.kind) && tryFuse(i, 1, fusion)));
    if (!fuse) {
      FusedOp plain = unfused(i, op);
      absorbInputChain(plain, i);
      plan_.push_back(plain);
      continue;
    }
    // The producer moves here: this operation's place in the order.
    FusedOp fused = plan_[fusion.producer];
    fused.out = op.out;
    fused.lastOp = static_cast<int32_t>(i);
    fused.steps[fused.stepCount++] = fusion.step;
    if (fusion.hasExtra) fused.steps[fused.stepCount++] = fusion.extra;
    for (size_t e : {std::max(fusion.producer, fusion.pad), std::min(fusion.producer, fusion.pad)}) {
      if (e != SIZE_MAX) erase(e);
    }
    plan_.push_back(fused);
  }
  return std::move(plan_);
}

}  // namespace

FusedOp unfused(size_t index, const OpDesc& op) {
  return FusedOp{static_cast<int32_t>(index), op.out, 0, {}, op.in0, 0, {}, static_cast<int32_t>(index)};
}

std::vector<FusedOp> planFusion(const std::vector<TensorDesc>& shapes, const TensorGraph& graph) {
  return FusionPlanner(shapes, graph).plan();
}

}  // namespace fx
