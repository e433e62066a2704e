/*
 * Turns a model description into a runnable network and runs it. Loading checks the description,
 * copies its rows and decodes the weights, then plans fusion, lays out memory and hands out
 * storage, each step reading what the one before left in the members. A run walks either the
 * operation table or the fused plan, and both go through runOp, which gathers the tensors, weights
 * and fused steps of one entry and calls the kernel picked from the dispatch table. The tensor
 * pointers in data_ are the shared state: they lead into per-tensor buffers or an arena, and must
 * be brought up to date before use when that arena is shared.
 */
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
// The argument is dropped by the preprocessor, so the kernel it names need not be declared in this
// build.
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

// Lets kernelFor index the table by kind instead of searching it: row i must hold kind i + 1, and
// a misplaced row stops the build.
constexpr bool rowsInKindOrder() {
  for (int32_t i = 0; i < kKindCount; ++i) {
    if (static_cast<int32_t>(kKernels[i].kind) != i + 1) return false;
  }
  return true;
}
static_assert(rowsInKindOrder(), "kKernels must hold one row per kind, in kind order");
// stageOf copies fused steps one for one into the kernels' form, so both sides need the same
// limit.
static_assert(FusedOp::kMaxSteps == kernels::kMaxFusedSteps, "fused step counts must agree");

// The rows are already known to run from 1 without gaps, so a count equal to the last kind's
// number means none is missing.
static_assert(kKindCount == static_cast<int32_t>(OpKind::TransposedConv), "kKernels must cover every kind");

// The kernel that runs operation kind `kind` (1..kKindCount) in `path`.
Kernel kernelFor(OpKind kind, KernelPath path) {
  // Conv (1) reads row 0 and TransposedConv (16) row 15. A kind outside that range would index
  // past the table, so rows that name no operation must be filtered out before this call.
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
  // A null entry covers the scalar path, a kind without a kernel of this width, and a variant left
  // out of the build.
  return k != nullptr ? k : row.scalar;
}

bool hasWeights(OpKind kind) {
  return kind == OpKind::Conv || kind == OpKind::DepthwiseConv || kind == OpKind::TransposedConv;
}

// Decodes the weight and bias slices of one weighted operation. Conv weights
// go from the stored [Cout][kh][kw][Cin] to [kh][kw][Cin][Cout].
void prepareWeights(const ModelDesc& desc, OpState& state) {
  const OpDesc& op = state.desc;
  const size_t cout = static_cast<size_t>(desc.tensors[op.out].c);
  // A depthwise filter sees only its own channel, so its input depth counts as 1. A 3x3 Conv from
  // 16 to 32 channels has 3 * 3 * 32 * 16 = 4608 weights, a 3x3 DepthwiseConv over 32 channels
  // only 288.
  const size_t cin = op.kind == OpKind::DepthwiseConv ? 1 : static_cast<size_t>(desc.tensors[op.in0].c);
  const size_t kh = static_cast<size_t>(op.kernelH);
  const size_t kw = static_cast<size_t>(op.kernelW);
  const size_t count = kh * kw * cout * cin;

  state.weights.resize(count);
  if (count > 0) {
    const uint16_t* src = desc.weights + op.weightOffset;
    if (op.kind == OpKind::Conv) {
      // i walks the stored order while the target index is computed. With a 3x3 kernel, 16 inputs
      // and 32 outputs, the weight for co 5, ky 1, kx 2, ci 3 is read at 803 and written at ((1 *
      // 3 + 2) * 16 + 3) * 32 + 5 = 2661.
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
      // The other weighted kinds keep their stored order, so only the number format changes.
      for (size_t i = 0; i < count; ++i) state.weights[i] = decodeHalf(src[i]);
    }
  }

  // A negative biasOffset means the operation has no bias; the zeros stay, so a weighted kernel
  // gets one value per output channel either way.
  state.bias.assign(cout, 0.0f);
  if (op.biasOffset >= 0) {
    for (size_t co = 0; co < cout; ++co) {
      state.bias[co] = decodeHalf(desc.weights[static_cast<size_t>(op.biasOffset) + co]);
    }
  }
}

// The tensors one fused plan entry reads and writes, reads first.
void addAccesses(const FusedOp& f, const OpDesc& op, std::vector<TensorAccess>& schedule) {
  // Each access is stamped with f.lastOp, a table position, so the fused plan's schedule uses the
  // same time scale as the table's and both can go into one set of lifetimes.
  auto read = [&](int32_t t) { schedule.push_back({f.lastOp, t, false}); };
  read(f.input);
  if (hasSecondInput(op.kind)) read(op.in1);
  // Steps applied to the input and steps applied to the result can both take a second tensor,
  // which has to be alive when the entry runs.
  for (const auto& [steps, count] : {std::pair{f.inputSteps, f.inputStepCount}, std::pair{f.steps, f.stepCount}}) {
    for (int32_t s = 0; s < count; ++s) {
      if (readsOperand(steps[s].kind)) read(steps[s].operand);
    }
  }
  // Only the final tensor counts as written; results between fused steps are never stored.
  schedule.push_back({f.lastOp, f.out, true});
}

}  // namespace

// Lifetimes over both ways of running the network (the scalar variant runs
// the table, the others the fused plan), so that one plan serves every
// variant. The input and outputs, which the caller writes before a run and
// reads after it, keep their own buffers.
void Network::planTensorMemory(const TensorGraph& graph) {
  lifetimes_.assign(shapes_.size(), TensorLifetime{});
  addSchedule(graph.tableSchedule(), lifetimes_);
  std::vector<TensorAccess> schedule;
  // kernelOp is the row that supplies the kernel, and so the second input, if its kind has one.
  for (const FusedOp& f : plan_) addAccesses(f, states_[static_cast<size_t>(f.kernelOp)].desc, schedule);
  addSchedule(schedule, lifetimes_);
  // A single-output model names the same tensor twice here, which only sets the flag again.
  for (int32_t t : {inputTensor_, outputTensor_, output2Tensor_}) lifetimes_[static_cast<size_t>(t)].ownBuffer = true;

  std::vector<int64_t> elements(shapes_.size());
  for (size_t t = 0; t < shapes_.size(); ++t) elements[t] = elementCountOf(shapes_[t]);
  memoryPlan_ = planMemory(elements, lifetimes_);
}

// With OnePerTensor, or when the plan puts nothing in the arena, `arena` stays null and each
// tensor gets its own buffer. Otherwise only tensors the plan left out get one, and the rest are
// placed at their offsets at the end. Needs shapes_ and memoryPlan_ to be filled.
void Network::allocateTensors(TensorStorage storage, TensorArena* shared) {
  storage_ = storage;
  const size_t tensorCount = shapes_.size();
  buffers_.resize(tensorCount);
  data_.assign(tensorCount, nullptr);
  float* arena = nullptr;
  if (storage == TensorStorage::Shared && memoryPlan_.arenaFloats > 0) {
    if (shared != nullptr) {
      // reserve may move the block under networks loaded earlier. The generation is read after it,
      // so this network starts in step while the others notice the change on their next access.
      arena = shared->reserve(static_cast<size_t>(memoryPlan_.arenaFloats));
      sharedArena_ = shared;
      sharedGeneration_ = shared->generation();
    } else {
      // Room to move the start to a 64-byte boundary.
      arena_.assign(static_cast<size_t>(memoryPlan_.arenaFloats + kArenaAlignFloats), 0.0f);
      const uintptr_t line = sizeof(float) * kArenaAlignFloats;
      const uintptr_t start = reinterpret_cast<uintptr_t>(arena_.data());
      // The outer remainder keeps an aligned start where it is. A start 16 bytes past a 64-byte
      // boundary moves by 48 bytes, 12 floats; one already on the boundary moves by 0 instead of
      // 64.
      arena = arena_.data() + ((line - start % line) % line) / sizeof(float);
    }
  }
  for (size_t t = 0; t < tensorCount; ++t) {
    if (arena == nullptr || memoryPlan_.offsets[t] == MemoryPlan::kNotInArena) {
      const TensorDesc& s = shapes_[t];
      buffers_[t].assign(kernels::elementCount(s.h, s.w, s.c), 0.0f);
      // The pointer stays good because neither buffers_ nor its inner vectors are resized again
      // before clear().
      data_[t] = buffers_[t].data();
    }
  }
  if (arena != nullptr) placeArenaTensors(arena);
}

void Network::placeArenaTensors(float* arena) const {
  for (size_t t = 0; t < data_.size(); ++t) {
    const int64_t offset = memoryPlan_.offsets[t];
    // Tensors with buffers of their own keep the pointer allocateTensors gave them.
    if (offset != MemoryPlan::kNotInArena) data_[t] = arena + offset;
  }
}

void Network::followSharedArena() const {
  // Nothing to do with a private arena or an unmoved block. Otherwise only the pointers are
  // renewed: values from the old block are not carried over, since the new one starts zeroed.
  if (sharedArena_ == nullptr || sharedArena_->generation() == sharedGeneration_) return;
  placeArenaTensors(sharedArena_->start());
  sharedGeneration_ = sharedArena_->generation();
}

// Puts the members back to their initial state, both before a load and after one that failed. With
// states_ empty, loaded() is false and run() returns at once.
void Network::clear() {
  // Assigning fresh vectors releases the memory, not just the contents.
  shapes_ = {};
  buffers_ = {};
  arena_ = {};
  data_ = {};
  sharedArena_ = nullptr;
  sharedGeneration_ = 0;
  lifetimes_ = {};
  memoryPlan_ = {};
  storage_ = TensorStorage::Shared;
  states_ = {};
  plan_ = {};
  inputTensor_ = 0;
  outputTensor_ = 0;
  output2Tensor_ = 0;
}

bool Network::load(const ModelDesc& desc, TensorStorage storage) { return loadInto(desc, storage, nullptr); }

// An outside arena has a use only with shared storage, so the mode is fixed here.
bool Network::load(const ModelDesc& desc, TensorArena& arena) {
  return loadInto(desc, TensorStorage::Shared, &arena);
}

bool Network::loadInto(const ModelDesc& desc, TensorStorage storage, TensorArena* shared) {
  clear();
  // This check comes before any use of the description, because the code below indexes its arrays
  // without testing bounds.
  if (findModelFault(desc).what != nullptr) return false;
  try {
    const size_t tensorCount = static_cast<size_t>(desc.tensorCount);
    shapes_.assign(desc.tensors, desc.tensors + tensorCount);
    inputTensor_ = desc.input;
    outputTensor_ = desc.output;
    // A single-output model reports its first output again, so output2Tensor_ is a valid index in
    // either case.
    output2Tensor_ = desc.outputCount >= 2 ? desc.output2 : desc.output;

    states_.reserve(static_cast<size_t>(desc.opCount));
    for (int32_t i = 0; i < desc.opCount; ++i) {
      OpState state{desc.ops[i], {}, {}};
      if (hasWeights(state.desc.kind)) prepareWeights(desc, state);
      // Rows that name no operation are kept too, so a position in states_ equals the table
      // position that the plan and the schedules refer to.
      states_.push_back(std::move(state));
    }
    // The graph holds a reference to states_, so the vector must be complete here and stay
    // unchanged while the graph is in use.
    const TensorGraph graph(states_, shapes_.size(), inputTensor_, outputTensor_, output2Tensor_);
    plan_ = planFusion(shapes_, graph);
    // Reads plan_ from the line above and fills memoryPlan_ for the allocation below, so these
    // calls cannot change places.
    planTensorMemory(graph);
    allocateTensors(storage, shared);
  } catch (...) {
    // Frees what was built so far, so that the caller never sees a half-loaded network.
    clear();
    throw;
  }
  return true;
}

float* Network::buffer(int32_t tensor) {
  if (tensor < 0 || static_cast<size_t>(tensor) >= data_.size()) return nullptr;
  // Brings the pointers up to date first, so the result lies in the current block even if another
  // network has made the shared arena grow.
  followSharedArena();
  return data_[static_cast<size_t>(tensor)];
}

const float* Network::buffer(int32_t tensor) const {
  if (tensor < 0 || static_cast<size_t>(tensor) >= data_.size()) return nullptr;
  followSharedArena();
  return data_[static_cast<size_t>(tensor)];
}

size_t Network::bufferSize(int32_t tensor) const {
  // The size comes from the shape alone, so the arena need not be followed here.
  if (tensor < 0 || static_cast<size_t>(tensor) >= data_.size()) return 0;
  const TensorDesc& s = shapes_[static_cast<size_t>(tensor)];
  return kernels::elementCount(s.h, s.w, s.c);
}

void Network::run() {
  run(bestKernelPath());
}

void Network::run(KernelPath path) {
  if (states_.empty()) return;
  // Has to come before any operation reads data_, as another network may have been loaded into the
  // shared arena since the last run.
  followSharedArena();
  // Lives until the function returns, so the caller's environment comes back on the scalar path's
  // early return as well.
  const ScopedDefaultFpEnvironment fpEnvironment;
  // An unsupported variant runs the scalar kernels. The scalar variant runs
  // the table as it is; the vectorised ones run the fused plan.
  if (!kernelPathSupported(path)) path = KernelPath::Scalar;
  if (path == KernelPath::Scalar) {
    for (size_t i = 0; i < states_.size(); ++i) {
      const OpDesc& op = states_[i].desc;
      // unfused puts a single row into the form of a plan entry, so runOp serves both ways of
      // running. The filter also keeps kernelFor within its table.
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
    // Only steps that read an operand have their index looked up in data; the others get a null
    // pointer.
    const bool binary = readsOperand(s.kind);
    // The operand's channel count is passed only for a padded step, 0 marking the rest. The last
    // field is the reciprocal of the channel count, 0.03125 for 32 channels, with a guard against
    // dividing by 0.
    stage.steps[i] = kernels::FusedStep{s.kind,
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

// Everything the kernel receives is built on the stack or points into members, so nothing is
// allocated, and the stages are valid only for the duration of the call.
void Network::runOp(const FusedOp& f, KernelPath path) {
  const OpState& state = states_[static_cast<size_t>(f.kernelOp)];
  const OpDesc& op = state.desc;
  // Indices and shapes were checked at load.
  auto view = [this](int32_t t) {
    const TensorDesc& s = shapes_[static_cast<size_t>(t)];
    return kernels::ConstTensor{data_[static_cast<size_t>(t)], s.h, s.w, s.c};
  };
  const kernels::OutputStage stage =
      stageOf(op.activation, f.steps, f.stepCount, shapes_[static_cast<size_t>(f.out)].c, data_, shapes_);
  // The activation is passed as 0 because the operation's own one belongs to the output stage.
  const kernels::OutputStage inputStage =
      stageOf(0, f.inputSteps, f.inputStepCount, shapes_[static_cast<size_t>(f.input)].c, data_, shapes_);
  kernels::KernelArgs args{};
  args.op = &op;
  // The entry's input is used, not op.in0, and likewise f.out below, not op.out: fusing steps
  // around a kernel can change the tensors it starts from and ends in.
  args.in0 = view(f.input);
  if (hasSecondInput(op.kind)) args.in1 = view(op.in1);
  const TensorDesc& shape = shapes_[static_cast<size_t>(f.out)];
  args.out = kernels::Tensor{data_[static_cast<size_t>(f.out)], shape.h, shape.w, shape.c};
  // For kinds without weights the pointers stay null from the initialisation of args.
  if (hasWeights(op.kind)) {
    args.weights = state.weights.data();
    args.bias = state.bias.data();
  }
  args.stage = &stage;
  // Without input steps the pointer stays null, which tells the kernel there is no such stage.
  if (f.inputStepCount > 0) args.inputStage = &inputStage;
  kernelFor(op.kind, path)(args);
}

}  // namespace fx
