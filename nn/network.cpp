#include "nn/network.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "nn/fp_environment.h"
#include "nn/half.h"
#include "nn/kernels/kernels.h"
#include "nn/kernels/simd_config.h"
#include "nn/model_check.h"

namespace fx {
namespace {

using kernels::Kernel;

// The kernels a build contains: a variant left out of this build (another
// architecture, or a compiler without GCC's target switch) has no entries.
#if defined(FX_NN_X86)
#define FX_NN_SSE2_KERNEL(kernel) kernels::kernel
#else
#define FX_NN_SSE2_KERNEL(kernel) nullptr
#endif
#if defined(FX_NN_AVX2)
#define FX_NN_AVX2_KERNEL(kernel) kernels::kernel
#else
#define FX_NN_AVX2_KERNEL(kernel) nullptr
#endif
#if defined(FX_NN_AVX512)
#define FX_NN_AVX512_KERNEL(kernel) kernels::kernel
#else
#define FX_NN_AVX512_KERNEL(kernel) nullptr
#endif

// The kernel of one operation kind in each variant. The scalar one is the
// definition; a variant whose entry is null runs the scalar kernel. Kinds
// whose loops are not channel-vectorised use the scalar kernel everywhere, and
// a wider variant reuses a narrower one's kernel where it has none of its own.
struct KernelRow {
  OpKind kind;
  Kernel scalar;
  Kernel sse2;
  Kernel avx2;
  Kernel avx512;
};

// The one dispatch table, a row per operation kind in kind order (1..16).
constexpr KernelRow kKernels[] = {
    {OpKind::Conv, kernels::conv, FX_NN_SSE2_KERNEL(convSse2), FX_NN_AVX2_KERNEL(convAvx2),
     FX_NN_AVX512_KERNEL(convAvx512)},
    {OpKind::DepthwiseConv, kernels::depthwiseConv, FX_NN_SSE2_KERNEL(depthwiseConvSse2),
     FX_NN_AVX2_KERNEL(depthwiseConvAvx2), FX_NN_AVX512_KERNEL(depthwiseConvAvx512)},
    {OpKind::HardSwish, kernels::hardSwish, FX_NN_SSE2_KERNEL(hardSwishSse2), FX_NN_SSE2_KERNEL(hardSwishSse2),
     FX_NN_SSE2_KERNEL(hardSwishSse2)},
    {OpKind::Relu, kernels::relu, FX_NN_SSE2_KERNEL(reluSse2), FX_NN_SSE2_KERNEL(reluSse2),
     FX_NN_SSE2_KERNEL(reluSse2)},
    {OpKind::Relu6, kernels::relu6, FX_NN_SSE2_KERNEL(relu6Sse2), FX_NN_SSE2_KERNEL(relu6Sse2),
     FX_NN_SSE2_KERNEL(relu6Sse2)},
    {OpKind::Sigmoid, kernels::sigmoid, nullptr, nullptr, FX_NN_AVX512_KERNEL(sigmoidAvx512)},
    {OpKind::Add, kernels::add, nullptr, nullptr, FX_NN_AVX512_KERNEL(addAvx512)},
    {OpKind::Mul, kernels::mul, nullptr, nullptr, FX_NN_AVX512_KERNEL(mulAvx512)},
    {OpKind::GlobalAveragePool, kernels::globalAveragePool, FX_NN_SSE2_KERNEL(globalAveragePoolSse2),
     FX_NN_SSE2_KERNEL(globalAveragePoolSse2), FX_NN_AVX512_KERNEL(globalAveragePoolAvx512)},
    {OpKind::AveragePool, kernels::averagePool, nullptr, nullptr, nullptr},
    {OpKind::MaxPool, kernels::maxPool, nullptr, nullptr, FX_NN_AVX512_KERNEL(maxPoolAvx512)},
    {OpKind::Resize, kernels::resize, FX_NN_SSE2_KERNEL(resizeSse2), FX_NN_AVX2_KERNEL(resizeAvx2),
     FX_NN_AVX512_KERNEL(resizeAvx512)},
    {OpKind::Pad, kernels::pad, nullptr, nullptr, nullptr},
    {OpKind::Reshape, kernels::reshape, nullptr, nullptr, nullptr},
    {OpKind::Concat, kernels::concat, nullptr, nullptr, nullptr},
    {OpKind::TransposedConv, kernels::transposedConv, FX_NN_SSE2_KERNEL(transposedConvSse2),
     FX_NN_SSE2_KERNEL(transposedConvSse2), FX_NN_AVX512_KERNEL(transposedConvAvx512)},
};

#undef FX_NN_SSE2_KERNEL
#undef FX_NN_AVX2_KERNEL
#undef FX_NN_AVX512_KERNEL

constexpr int32_t kKindCount = static_cast<int32_t>(sizeof kKernels / sizeof kKernels[0]);

constexpr bool rowsInKindOrder() {
  for (int32_t i = 0; i < kKindCount; ++i) {
    if (static_cast<int32_t>(kKernels[i].kind) != i + 1) return false;
  }
  return true;
}
static_assert(rowsInKindOrder(), "kKernels must hold one row per kind, in kind order");
static_assert(FusedOp::kMaxSteps == kernels::kMaxFusedSteps, "fused step counts must agree");

bool namesOperation(OpKind kind) {
  const int32_t k = static_cast<int32_t>(kind);
  return k >= 1 && k <= kKindCount;
}

// The kernel that runs operation kind `kind` (1..kKindCount) in `path`.
Kernel kernelFor(OpKind kind, KernelPath path) {
  const KernelRow& row = kKernels[static_cast<int32_t>(kind) - 1];
  Kernel k = nullptr;
  switch (path) {
    case KernelPath::Scalar:
      break;
    case KernelPath::Sse2:
      k = row.sse2;
      break;
    case KernelPath::Avx2:
      k = row.avx2;
      break;
    case KernelPath::Avx512:
      k = row.avx512;
      break;
  }
  return k != nullptr ? k : row.scalar;
}

bool hasWeights(OpKind kind) {
  return kind == OpKind::Conv || kind == OpKind::DepthwiseConv || kind == OpKind::TransposedConv;
}

bool hasSecondInput(OpKind kind) {
  return kind == OpKind::Add || kind == OpKind::Mul || kind == OpKind::Concat;
}

// Decodes the weight and bias slices of one weighted operation. Conv weights
// go from the stored [Cout][kh][kw][Cin] to [kh][kw][Cin][Cout].
void prepareWeights(const ModelDesc& desc, OpState& state) {
  const OpDesc& op = state.desc;
  const size_t cout = static_cast<size_t>(desc.tensors[op.out].c);
  const size_t cin = op.kind == OpKind::DepthwiseConv ? 1 : static_cast<size_t>(desc.tensors[op.in0].c);
  const size_t kh = static_cast<size_t>(op.kernelH);
  const size_t kw = static_cast<size_t>(op.kernelW);
  const size_t count = kh * kw * cout * cin;

  state.weights.resize(count);
  if (count > 0) {
    const uint16_t* src = desc.weights + op.weightOffset;
    if (op.kind == OpKind::Conv) {
      size_t i = 0;
      for (size_t co = 0; co < cout; ++co) {
        for (size_t ky = 0; ky < kh; ++ky) {
          for (size_t kx = 0; kx < kw; ++kx) {
            for (size_t ci = 0; ci < cin; ++ci) {
              state.weights[((ky * kw + kx) * cin + ci) * cout + co] = decodeHalf(src[i++]);
            }
          }
        }
      }
    } else {
      for (size_t i = 0; i < count; ++i) state.weights[i] = decodeHalf(src[i]);
    }
  }

  state.bias.assign(cout, 0.0f);
  if (op.biasOffset >= 0) {
    for (size_t co = 0; co < cout; ++co) {
      state.bias[co] = decodeHalf(desc.weights[static_cast<size_t>(op.biasOffset) + co]);
    }
  }
}

int64_t elementCountOf(const TensorDesc& t) {
  return static_cast<int64_t>(t.h) * t.w * t.c;
}

// How many valid operations read and write each tensor.
struct TensorUse {
  std::vector<int32_t> readers;
  std::vector<int32_t> writers;
};

// An operation run on its own, as the table has it.
FusedOp unfused(size_t index, const OpDesc& op) {
  return FusedOp{static_cast<int32_t>(index), op.out, 0, {}, op.in0, 0, {}, static_cast<int32_t>(index)};
}

TensorUse tensorUse(const std::vector<OpState>& states, size_t tensorCount) {
  TensorUse use{std::vector<int32_t>(tensorCount, 0), std::vector<int32_t>(tensorCount, 0)};
  for (const OpState& s : states) {
    if (!namesOperation(s.desc.kind)) continue;
    ++use.readers[static_cast<size_t>(s.desc.in0)];
    if (hasSecondInput(s.desc.kind)) ++use.readers[static_cast<size_t>(s.desc.in1)];
    ++use.writers[static_cast<size_t>(s.desc.out)];
  }
  return use;
}

}  // namespace

// A pointwise Conv or a GlobalAveragePool whose input is made by a chain of
// element-wise operations (Add, Mul, Relu, Relu6, HardSwish), each result read
// by the next only, reads the chain's first tensor instead and applies the
// chain's steps to each value as it reads it; the chain's operations leave
// the plan. Each value still goes through the same operations in the same
// order, so results stay bit-identical. Every tensor the chain reads is read
// later now, so none may be written between its operation's place and the
// consumer's, and none may be the consumer's output.
void Network::absorbInputChain(FusedOp& entry, size_t index, std::vector<size_t>& position,
                               const std::vector<int32_t>& readers, const std::vector<int32_t>& writers,
                               const ModelDesc& desc) {
  const OpDesc& op = states_[index].desc;
  const TensorDesc& xs = shapes_[static_cast<size_t>(op.in0)];
  const bool pointwise = op.kind == OpKind::Conv && op.kernelH == 1 && op.kernelW == 1 && op.strideX == 1 &&
                         op.strideY == 1 && xs.c <= kernels::kMaxStagedChannels;
  if (!pointwise && op.kind != OpKind::GlobalAveragePool) return;
  const int64_t n = elementCountOf(xs);
  auto isEndpoint = [&](int32_t t) { return t == desc.input || t == outputTensor_ || t == output2Tensor_; };
  auto full = [&](int32_t t) {
    return elementCountOf(shapes_[static_cast<size_t>(t)]) == n && shapes_[static_cast<size_t>(t)].c == xs.c;
  };
  auto writtenBetween = [&](size_t from, int32_t t) {
    for (size_t j = from + 1; j < index; ++j) {
      if (namesOperation(states_[j].desc.kind) && states_[j].desc.out == t) return true;
    }
    return false;
  };
  auto plainElementwise = [&](const FusedOp& e) {
    const OpKind k = states_[static_cast<size_t>(e.state)].desc.kind;
    return e.stepCount == 0 && e.inputStepCount == 0 &&
           (k == OpKind::Add || k == OpKind::Mul || k == OpKind::Relu || k == OpKind::Relu6 || k == OpKind::HardSwish);
  };
  auto latestWriter = [&](int32_t t) {
    size_t e = plan_.size();
    while (e > 0 && plan_[e - 1].out != t) --e;
    return e;  // one past the entry, 0 for none
  };
  auto activationStep = [](int32_t activation, FusedOp::Step& step) {
    if (activation == static_cast<int32_t>(Activation::Relu)) {
      step = FusedOp::Step{static_cast<int32_t>(kernels::FusedKind::Relu), 0, false, false, false};
      return true;
    }
    if (activation == static_cast<int32_t>(Activation::Relu6)) {
      step = FusedOp::Step{static_cast<int32_t>(kernels::FusedKind::Relu6), 0, false, false, false};
      return true;
    }
    return false;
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
    const OpDesc& eo = states_[static_cast<size_t>(plan_[entryIndex].state)].desc;
    if (readers[static_cast<size_t>(current)] != 1 || writers[static_cast<size_t>(current)] != 1 ||
        isEndpoint(current) || !full(current)) {
      break;
    }
    FusedOp::Step group[2];
    int32_t groupCount = 0;
    int32_t base = eo.in0;
    if (eo.kind == OpKind::Add || eo.kind == OpKind::Mul) {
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
      const int64_t operandCount = elementCountOf(shapes_[static_cast<size_t>(operand)]);
      if (operand == base || (!full(operand) && operandCount != xs.c)) break;
      if (operand == op.out || writtenBetween(position[entryIndex], operand)) break;
      group[groupCount++] = FusedOp::Step{
          static_cast<int32_t>(eo.kind == OpKind::Add ? kernels::FusedKind::Add : kernels::FusedKind::Mul), operand,
          !full(operand), baseSlot == 1, false};
      if (activationStep(eo.activation, group[groupCount])) ++groupCount;
    } else {
      if (!full(base)) break;
      group[groupCount++] =
          FusedOp::Step{static_cast<int32_t>(eo.kind == OpKind::Relu    ? kernels::FusedKind::Relu
                                             : eo.kind == OpKind::Relu6 ? kernels::FusedKind::Relu6
                                                                        : kernels::FusedKind::HardSwish),
                        0, false, false, false};
    }
    if (base == op.out || writtenBetween(position[entryIndex], base)) break;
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
  for (size_t a = absorbed.size(); a-- > 0;) {
    plan_.erase(plan_.begin() + static_cast<std::ptrdiff_t>(absorbed[a]));
    position.erase(position.begin() + static_cast<std::ptrdiff_t>(absorbed[a]));
  }
}

// The vectorised variants run a fused plan: an element-wise operation (Relu,
// Relu6, HardSwish, or Add / Mul with a tensor of the same shape or one value
// per channel) that consumes the only use of a Conv or DepthwiseConv output
// becomes a step of that convolution's output stage, and the convolution runs
// in the consumer's place writing the consumer's output. Each value goes
// through exactly the operations, in the order, that the table gives it, so
// the outputs stay bit-identical to the scalar run; the tensor in between is
// never written. The conditions keep the move safe: the intermediate tensor
// has one writer and one reader and is no model input or output, nothing run
// in between writes the convolution's input, and no tensor that the fused
// kernel reads is the one it writes.
void Network::planFusion(const ModelDesc& desc) {
  const TensorUse use = tensorUse(states_, shapes_.size());
  auto isEndpoint = [&](int32_t t) { return t == desc.input || t == outputTensor_ || t == output2Tensor_; };
  plan_.reserve(states_.size());
  // For each plan entry, the table position it currently runs at.
  std::vector<size_t> position;
  position.reserve(states_.size());
  for (size_t i = 0; i < states_.size(); ++i) {
    const OpDesc& op = states_[i].desc;
    if (!namesOperation(op.kind)) continue;
    const bool activation = op.kind == OpKind::Relu || op.kind == OpKind::Relu6 || op.kind == OpKind::HardSwish;
    const bool binary = op.kind == OpKind::Add || op.kind == OpKind::Mul;
    // Tries to fuse this operation into the latest plan entry writing input
    // `slot`; fills `step` and `extra` (a second step: the binary operation's
    // own activation) when it can.
    FusedOp::Step step{};
    int32_t extra = -1;
    size_t producerIndex = 0;
    size_t padIndex = SIZE_MAX;  // a Pad entry whose result a step now makes itself
    auto latestWriterOf = [&](int32_t t) {
      size_t e = plan_.size();
      while (e > 0 && plan_[e - 1].out != t) --e;
      return e;  // one past the entry, 0 for none
    };
    // Whether an operation after table position `from` and before this one
    // writes tensor t.
    auto writtenAfter = [&](size_t from, int32_t t) {
      for (size_t j = from + 1; j < i; ++j) {
        if (namesOperation(states_[j].desc.kind) && states_[j].desc.out == t) return true;
      }
      return false;
    };
    auto consider = [&](int slot) {
      const int32_t t = slot == 0 ? op.in0 : op.in1;
      size_t e = plan_.size();
      while (e > 0 && plan_[e - 1].out != t) --e;
      if (e == 0) return false;
      producerIndex = e - 1;
      const FusedOp& producer = plan_[producerIndex];
      const OpDesc& p = states_[static_cast<size_t>(producer.state)].desc;
      const TensorDesc& ts = shapes_[static_cast<size_t>(t)];
      const TensorDesc& us = shapes_[static_cast<size_t>(op.out)];
      if ((p.kind != OpKind::Conv && p.kind != OpKind::DepthwiseConv) || use.readers[static_cast<size_t>(t)] != 1 ||
          use.writers[static_cast<size_t>(t)] != 1 || isEndpoint(t) || producer.input == op.out || ts.c != us.c ||
          elementCountOf(ts) != elementCountOf(us)) {
        return false;
      }
      for (int32_t s = 0; s < producer.inputStepCount; ++s) {
        if (producer.inputSteps[s].operand == op.out) return false;
      }
      auto binaryStep = [](const FusedOp::Step& s) {
        return s.kind == static_cast<int32_t>(kernels::FusedKind::Add) ||
               s.kind == static_cast<int32_t>(kernels::FusedKind::Mul);
      };
      for (int32_t s = 0; s < producer.stepCount; ++s) {
        if (binaryStep(producer.steps[s]) && producer.steps[s].operand == op.out) return false;
      }
      // Nothing run between the producer's place and here writes its input or
      // the operand of one of its steps: both are read later now.
      for (size_t j = position[producerIndex] + 1; j < i; ++j) {
        const OpDesc& between = states_[j].desc;
        if (!namesOperation(between.kind)) continue;
        if (between.out == producer.input) return false;
        for (int32_t s = 0; s < producer.stepCount; ++s) {
          if (binaryStep(producer.steps[s]) && between.out == producer.steps[s].operand) return false;
        }
        for (int32_t s = 0; s < producer.inputStepCount; ++s) {
          if (binaryStep(producer.inputSteps[s]) && between.out == producer.inputSteps[s].operand) return false;
        }
      }
      step = FusedOp::Step{};
      extra = -1;
      padIndex = SIZE_MAX;
      if (activation) {
        step.kind = static_cast<int32_t>(op.kind == OpKind::Relu    ? kernels::FusedKind::Relu
                                         : op.kind == OpKind::Relu6 ? kernels::FusedKind::Relu6
                                                                    : kernels::FusedKind::HardSwish);
      } else {
        const int32_t operand = slot == 0 ? op.in1 : op.in0;
        const int64_t n = elementCountOf(us);
        const int64_t operandCount = elementCountOf(shapes_[static_cast<size_t>(operand)]);
        if (operand == t || operand == op.out || (operandCount != n && operandCount != us.c)) return false;
        step.kind = static_cast<int32_t>(op.kind == OpKind::Add ? kernels::FusedKind::Add : kernels::FusedKind::Mul);
        step.operand = operand;
        step.perChannel = operandCount != n;
        step.operandFirst = slot == 1;  // the other operand comes first
        // An operand that a Pad makes from a tensor by adding trailing zero
        // channels, for this operation only: the step reads that tensor and
        // zero beyond its channels, and the Pad leaves the plan.
        const size_t w = operandCount == n ? latestWriterOf(operand) : 0;
        if (w > 0) {
          const FusedOp& pad = plan_[w - 1];
          const OpDesc& po = states_[static_cast<size_t>(pad.state)].desc;
          const PadAmounts amounts = padAmounts(po);
          const TensorDesc& src = shapes_[static_cast<size_t>(po.in0)];
          if (po.kind == OpKind::Pad && pad.stepCount == 0 && pad.inputStepCount == 0 && amounts.top == 0 &&
              amounts.bottom == 0 && amounts.left == 0 && amounts.right == 0 && amounts.front == 0 && src.h == us.h &&
              src.w == us.w && src.c > 0 && use.readers[static_cast<size_t>(operand)] == 1 &&
              use.writers[static_cast<size_t>(operand)] == 1 && !isEndpoint(operand) && po.in0 != op.out &&
              !writtenAfter(position[w - 1], po.in0)) {
            step.operand = po.in0;
            step.padded = true;
            padIndex = w - 1;
          }
        }
        if (op.activation == static_cast<int32_t>(Activation::Relu)) {
          extra = static_cast<int32_t>(kernels::FusedKind::Relu);
        } else if (op.activation == static_cast<int32_t>(Activation::Relu6)) {
          extra = static_cast<int32_t>(kernels::FusedKind::Relu6);
        }
      }
      return producer.stepCount + (extra >= 0 ? 2 : 1) <= FusedOp::kMaxSteps;
    };
    const bool fuse = (activation || binary) && (consider(0) || (binary && consider(1)));
    if (!fuse) {
      FusedOp plain = unfused(i, op);
      absorbInputChain(plain, i, position, use.readers, use.writers, desc);
      plan_.push_back(plain);
      position.push_back(i);
      continue;
    }
    // The producer moves here: this operation's place in the order.
    FusedOp fused = plan_[producerIndex];
    fused.out = op.out;
    fused.steps[fused.stepCount++] = step;
    if (extra >= 0) fused.steps[fused.stepCount++] = FusedOp::Step{extra, 0, false, false, false};
    for (size_t e : {std::max(producerIndex, padIndex), std::min(producerIndex, padIndex)}) {
      if (e == SIZE_MAX) continue;
      plan_.erase(plan_.begin() + static_cast<std::ptrdiff_t>(e));
      position.erase(position.begin() + static_cast<std::ptrdiff_t>(e));
    }
    plan_.push_back(fused);
    position.push_back(i);
  }
  for (size_t e = 0; e < plan_.size(); ++e) plan_[e].position = static_cast<int32_t>(position[e]);
}

namespace {

// The tensors one operation (or fused entry) reads and writes, reads first.
void addAccesses(const FusedOp& f, const OpDesc& op, std::vector<TensorAccess>& schedule) {
  auto read = [&](int32_t t) { schedule.push_back({f.position, t, false}); };
  read(f.input);
  if (hasSecondInput(op.kind)) read(op.in1);
  for (const auto& [steps, count] : {std::pair{f.inputSteps, f.inputStepCount}, std::pair{f.steps, f.stepCount}}) {
    for (int32_t s = 0; s < count; ++s) {
      const auto kind = static_cast<kernels::FusedKind>(steps[s].kind);
      if (kind == kernels::FusedKind::Add || kind == kernels::FusedKind::Mul) read(steps[s].operand);
    }
  }
  schedule.push_back({f.position, f.out, true});
}

}  // namespace

// Lifetimes over both ways of running the network (the scalar variant runs
// the table, the others the fused plan), so that one plan serves every
// variant. The input and outputs, which the caller writes before a run and
// reads after it, keep their own buffers.
void Network::planTensorMemory() {
  lifetimes_.assign(shapes_.size(), TensorLifetime{});
  std::vector<TensorAccess> schedule;
  for (size_t i = 0; i < states_.size(); ++i) {
    const OpDesc& op = states_[i].desc;
    if (namesOperation(op.kind)) addAccesses(unfused(i, op), op, schedule);
  }
  addSchedule(schedule, lifetimes_);
  schedule.clear();
  for (const FusedOp& f : plan_) addAccesses(f, states_[static_cast<size_t>(f.state)].desc, schedule);
  addSchedule(schedule, lifetimes_);
  for (int32_t t : {inputTensor_, outputTensor_, output2Tensor_}) lifetimes_[static_cast<size_t>(t)].ownBuffer = true;

  std::vector<int64_t> elements(shapes_.size());
  for (size_t t = 0; t < shapes_.size(); ++t) elements[t] = elementCountOf(shapes_[t]);
  memoryPlan_ = planMemory(elements, lifetimes_);
}

void Network::allocateTensors(TensorStorage storage) {
  storage_ = storage;
  const size_t tensorCount = shapes_.size();
  buffers_.resize(tensorCount);
  data_.assign(tensorCount, nullptr);
  float* arena = nullptr;
  if (storage == TensorStorage::Shared && memoryPlan_.arenaFloats > 0) {
    // Room to move the start to a 64-byte boundary.
    arena_.assign(static_cast<size_t>(memoryPlan_.arenaFloats + kArenaAlignFloats), 0.0f);
    const uintptr_t line = sizeof(float) * kArenaAlignFloats;
    const uintptr_t start = reinterpret_cast<uintptr_t>(arena_.data());
    arena = arena_.data() + ((line - start % line) % line) / sizeof(float);
  }
  for (size_t t = 0; t < tensorCount; ++t) {
    const int64_t offset = memoryPlan_.offsets[t];
    if (arena != nullptr && offset != MemoryPlan::kNotInArena) {
      data_[t] = arena + offset;
    } else {
      const TensorDesc& s = shapes_[t];
      buffers_[t].assign(kernels::elementCount(s.h, s.w, s.c), 0.0f);
      data_[t] = buffers_[t].data();
    }
  }
}

void Network::clear() {
  // Assigning fresh vectors releases the memory, not just the contents.
  shapes_ = {};
  buffers_ = {};
  arena_ = {};
  data_ = {};
  lifetimes_ = {};
  memoryPlan_ = {};
  storage_ = TensorStorage::Shared;
  states_ = {};
  plan_ = {};
  inputTensor_ = 0;
  outputTensor_ = 0;
  output2Tensor_ = 0;
}

bool Network::load(const ModelDesc& desc, TensorStorage storage) {
  clear();
  if (findModelFault(desc).what != nullptr) return false;
  try {
    const size_t tensorCount = static_cast<size_t>(desc.tensorCount);
    shapes_.assign(desc.tensors, desc.tensors + tensorCount);
    inputTensor_ = desc.input;
    outputTensor_ = desc.output;
    output2Tensor_ = desc.outputCount >= 2 ? desc.output2 : desc.output;

    states_.reserve(static_cast<size_t>(desc.opCount));
    for (int32_t i = 0; i < desc.opCount; ++i) {
      OpState state{desc.ops[i], {}, {}};
      if (hasWeights(state.desc.kind)) prepareWeights(desc, state);
      states_.push_back(std::move(state));
    }
    planFusion(desc);
    planTensorMemory();
    allocateTensors(storage);
  } catch (...) {
    clear();
    throw;
  }
  return true;
}

float* Network::buffer(int32_t tensor) {
  if (tensor < 0 || static_cast<size_t>(tensor) >= data_.size()) return nullptr;
  return data_[static_cast<size_t>(tensor)];
}

const float* Network::buffer(int32_t tensor) const {
  if (tensor < 0 || static_cast<size_t>(tensor) >= data_.size()) return nullptr;
  return data_[static_cast<size_t>(tensor)];
}

size_t Network::bufferSize(int32_t tensor) const {
  if (tensor < 0 || static_cast<size_t>(tensor) >= data_.size()) return 0;
  const TensorDesc& s = shapes_[static_cast<size_t>(tensor)];
  return kernels::elementCount(s.h, s.w, s.c);
}

void Network::run() {
  run(bestKernelPath());
}

void Network::run(KernelPath path) {
  if (states_.empty()) return;
  const ScopedDefaultFpEnvironment fpEnvironment;
  // An unsupported variant runs the scalar kernels. The scalar variant runs
  // the table as it is; the vectorised ones run the fused plan.
  if (!kernelPathSupported(path)) path = KernelPath::Scalar;
  if (path == KernelPath::Scalar) {
    for (size_t i = 0; i < states_.size(); ++i) {
      const OpDesc& op = states_[i].desc;
      if (namesOperation(op.kind)) runOp(unfused(i, op), path);
    }
    return;
  }
  for (const FusedOp& f : plan_) runOp(f, path);
}

namespace {

// The kernels' form of fused steps, with the operands' buffers.
kernels::OutputStage stageOf(int32_t activation, const FusedOp::Step* steps, int32_t count, int32_t outChannels,
                             const std::vector<float*>& data, const std::vector<TensorDesc>& shapes) {
  kernels::OutputStage stage{};
  stage.activation = activation;
  stage.stepCount = count;
  for (int32_t i = 0; i < count; ++i) {
    const FusedOp::Step& s = steps[i];
    const auto kind = static_cast<kernels::FusedKind>(s.kind);
    const bool binary = kind == kernels::FusedKind::Add || kind == kernels::FusedKind::Mul;
    stage.steps[i] = kernels::FusedStep{kind,
                                        binary ? data[static_cast<size_t>(s.operand)] : nullptr,
                                        s.perChannel,
                                        s.operandFirst,
                                        s.padded ? shapes[static_cast<size_t>(s.operand)].c : 0,
                                        outChannels,
                                        outChannels > 0 ? 1.0 / outChannels : 0.0};
  }
  return stage;
}

}  // namespace

void Network::runOp(const FusedOp& f, KernelPath path) {
  const OpState& state = states_[static_cast<size_t>(f.state)];
  const OpDesc& op = state.desc;
  // Indices and shapes were checked at load.
  auto view = [this](int32_t t) {
    const TensorDesc& s = shapes_[static_cast<size_t>(t)];
    return kernels::ConstTensor{data_[static_cast<size_t>(t)], s.h, s.w, s.c};
  };
  const kernels::OutputStage stage =
      stageOf(op.activation, f.steps, f.stepCount, shapes_[static_cast<size_t>(f.out)].c, data_, shapes_);
  const kernels::OutputStage inputStage =
      stageOf(0, f.inputSteps, f.inputStepCount, shapes_[static_cast<size_t>(f.input)].c, data_, shapes_);
  kernels::KernelArgs args{};
  args.op = &op;
  args.in0 = view(f.input);
  if (hasSecondInput(op.kind)) args.in1 = view(op.in1);
  const TensorDesc& shape = shapes_[static_cast<size_t>(f.out)];
  args.out = kernels::Tensor{data_[static_cast<size_t>(f.out)], shape.h, shape.w, shape.c};
  if (hasWeights(op.kind)) {
    args.weights = state.weights.data();
    args.bias = state.bias.data();
  }
  args.stage = &stage;
  if (f.inputStepCount > 0) args.inputStage = &inputStage;
  kernelFor(op.kind, path)(args);
}

}  // namespace fx
