#include "nn/network.h"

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
// architecture, or AVX2 without GCC's target switch) has no entries.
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

// The kernel of one operation kind in each variant. The scalar one is the
// definition; a variant whose entry is null runs the scalar kernel. Kinds
// whose loops are not channel-vectorised use the scalar kernel everywhere, and
// a wider variant reuses a narrower one's kernel where it has none of its own.
struct KernelRow {
  OpKind kind;
  Kernel scalar;
  Kernel sse2;
  Kernel avx2;
};

// The one dispatch table, a row per operation kind in kind order (1..16).
constexpr KernelRow kKernels[] = {
    {OpKind::Conv, kernels::conv, FX_NN_SSE2_KERNEL(convSse2), FX_NN_AVX2_KERNEL(convAvx2)},
    {OpKind::DepthwiseConv, kernels::depthwiseConv, FX_NN_SSE2_KERNEL(depthwiseConvSse2),
     FX_NN_AVX2_KERNEL(depthwiseConvAvx2)},
    {OpKind::HardSwish, kernels::hardSwish, FX_NN_SSE2_KERNEL(hardSwishSse2), FX_NN_SSE2_KERNEL(hardSwishSse2)},
    {OpKind::Relu, kernels::relu, FX_NN_SSE2_KERNEL(reluSse2), FX_NN_SSE2_KERNEL(reluSse2)},
    {OpKind::Relu6, kernels::relu6, FX_NN_SSE2_KERNEL(relu6Sse2), FX_NN_SSE2_KERNEL(relu6Sse2)},
    {OpKind::Sigmoid, kernels::sigmoid, nullptr, nullptr},
    {OpKind::Add, kernels::add, nullptr, nullptr},
    {OpKind::Mul, kernels::mul, nullptr, nullptr},
    {OpKind::GlobalAveragePool, kernels::globalAveragePool, FX_NN_SSE2_KERNEL(globalAveragePoolSse2),
     FX_NN_SSE2_KERNEL(globalAveragePoolSse2)},
    {OpKind::AveragePool, kernels::averagePool, nullptr, nullptr},
    {OpKind::MaxPool, kernels::maxPool, nullptr, nullptr},
    {OpKind::Resize, kernels::resize, FX_NN_SSE2_KERNEL(resizeSse2), FX_NN_AVX2_KERNEL(resizeAvx2)},
    {OpKind::Pad, kernels::pad, nullptr, nullptr},
    {OpKind::Reshape, kernels::reshape, nullptr, nullptr},
    {OpKind::Concat, kernels::concat, nullptr, nullptr},
    {OpKind::TransposedConv, kernels::transposedConv, FX_NN_SSE2_KERNEL(transposedConvSse2),
     FX_NN_SSE2_KERNEL(transposedConvSse2)},
};

#undef FX_NN_SSE2_KERNEL
#undef FX_NN_AVX2_KERNEL

constexpr int32_t kKindCount = static_cast<int32_t>(sizeof kKernels / sizeof kKernels[0]);

constexpr bool rowsInKindOrder() {
  for (int32_t i = 0; i < kKindCount; ++i) {
    if (static_cast<int32_t>(kKernels[i].kind) != i + 1) return false;
  }
  return true;
}
static_assert(rowsInKindOrder(), "kKernels must hold one row per kind, in kind order");

// The kernel that runs operation kind `kind` (1..kKindCount) in `path`.
Kernel kernelFor(int32_t kind, KernelPath path) {
  const KernelRow& row = kKernels[kind - 1];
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

}  // namespace

void Network::clear() {
  // Assigning fresh vectors releases the memory, not just the contents.
  shapes_ = {};
  buffers_ = {};
  states_ = {};
  inputTensor_ = 0;
  outputTensor_ = 0;
  output2Tensor_ = 0;
}

bool Network::load(const ModelDesc& desc) {
  clear();
  if (findModelFault(desc).what != nullptr) return false;
  try {
    const size_t tensorCount = static_cast<size_t>(desc.tensorCount);
    shapes_.assign(desc.tensors, desc.tensors + tensorCount);
    buffers_.resize(tensorCount);
    for (size_t i = 0; i < tensorCount; ++i) {
      const TensorDesc& t = shapes_[i];
      buffers_[i].assign(kernels::elementCount(t.h, t.w, t.c), 0.0f);
    }
    inputTensor_ = desc.input;
    outputTensor_ = desc.output;
    output2Tensor_ = desc.outputCount >= 2 ? desc.output2 : desc.output;

    states_.reserve(static_cast<size_t>(desc.opCount));
    for (int32_t i = 0; i < desc.opCount; ++i) {
      OpState state{desc.ops[i], {}, {}};
      if (hasWeights(state.desc.kind)) prepareWeights(desc, state);
      states_.push_back(std::move(state));
    }
  } catch (...) {
    clear();
    throw;
  }
  return true;
}

float* Network::buffer(int32_t tensor) {
  if (tensor < 0 || static_cast<size_t>(tensor) >= buffers_.size()) return nullptr;
  return buffers_[static_cast<size_t>(tensor)].data();
}

const float* Network::buffer(int32_t tensor) const {
  if (tensor < 0 || static_cast<size_t>(tensor) >= buffers_.size()) return nullptr;
  return buffers_[static_cast<size_t>(tensor)].data();
}

size_t Network::bufferSize(int32_t tensor) const {
  if (tensor < 0 || static_cast<size_t>(tensor) >= buffers_.size()) return 0;
  return buffers_[static_cast<size_t>(tensor)].size();
}

void Network::run() {
  run(bestKernelPath());
}

void Network::run(KernelPath path) {
  if (states_.empty()) return;
  const ScopedDefaultFpEnvironment fpEnvironment;
  // An unsupported variant runs the scalar kernels.
  if (!kernelPathSupported(path)) path = KernelPath::Scalar;
  for (const OpState& state : states_) {
    const OpDesc& op = state.desc;
    const int32_t kind = static_cast<int32_t>(op.kind);
    if (kind < 1 || kind > kKindCount) continue;  // names no operation

    // Indices and shapes were checked at load.
    auto view = [this](int32_t t) {
      const TensorDesc& s = shapes_[static_cast<size_t>(t)];
      return kernels::ConstTensor{buffers_[static_cast<size_t>(t)].data(), s.h, s.w, s.c};
    };
    kernels::KernelArgs args{};
    args.op = &op;
    args.in0 = view(op.in0);
    if (hasSecondInput(op.kind)) args.in1 = view(op.in1);
    const TensorDesc& out = shapes_[static_cast<size_t>(op.out)];
    args.out = kernels::Tensor{buffers_[static_cast<size_t>(op.out)].data(), out.h, out.w, out.c};
    if (hasWeights(op.kind)) {
      args.weights = state.weights.data();
      args.bias = state.bias.data();
    }
    kernelFor(kind, path)(args);
  }
}

}  // namespace fx
