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

constexpr int kKindCount = 17;  // kinds 1..16; slot 0 names no operation

// The one dispatch table: the kernel of every operation kind, per variant.
// Kinds whose loops are not channel-vectorised use the scalar kernel in every
// variant.
constexpr Kernel kScalarKernels[kKindCount] = {
    nullptr,
    kernels::conv,
    kernels::depthwiseConv,
    kernels::hardSwish,
    kernels::relu,
    kernels::relu6,
    kernels::sigmoid,
    kernels::add,
    kernels::mul,
    kernels::globalAveragePool,
    kernels::averagePool,
    kernels::maxPool,
    kernels::resize,
    kernels::pad,
    kernels::reshape,
    kernels::concat,
    kernels::transposedConv,
};

#if defined(FX_NN_X86)
constexpr Kernel kSse2Kernels[kKindCount] = {
    nullptr,
    kernels::convSse2,
    kernels::depthwiseConvSse2,
    kernels::hardSwishSse2,
    kernels::reluSse2,
    kernels::relu6Sse2,
    kernels::sigmoid,
    kernels::add,
    kernels::mul,
    kernels::globalAveragePoolSse2,
    kernels::averagePool,
    kernels::maxPool,
    kernels::resizeSse2,
    kernels::pad,
    kernels::reshape,
    kernels::concat,
    kernels::transposedConvSse2,
};
#endif

#if defined(FX_NN_AVX2)
constexpr Kernel kAvx2Kernels[kKindCount] = {
    nullptr,
    kernels::convAvx2,
    kernels::depthwiseConvAvx2,
    kernels::hardSwishSse2,
    kernels::reluSse2,
    kernels::relu6Sse2,
    kernels::sigmoid,
    kernels::add,
    kernels::mul,
    kernels::globalAveragePoolSse2,
    kernels::averagePool,
    kernels::maxPool,
    kernels::resizeAvx2,
    kernels::pad,
    kernels::reshape,
    kernels::concat,
    kernels::transposedConvSse2,
};
#endif

const Kernel* kernelTable(KernelPath path) {
    if (!kernelPathSupported(path)) return kScalarKernels;
    switch (path) {
#if defined(FX_NN_X86)
        case KernelPath::Sse2:
            return kSse2Kernels;
#endif
#if defined(FX_NN_AVX2)
        case KernelPath::Avx2:
            return kAvx2Kernels;
#endif
        default:
            return kScalarKernels;
    }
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
    const size_t cin =
        op.kind == OpKind::DepthwiseConv ? 1 : static_cast<size_t>(desc.tensors[op.in0].c);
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
                            state.weights[((ky * kw + kx) * cin + ci) * cout + co] =
                                decodeHalf(src[i++]);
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
    const Kernel* table = kernelTable(path);
    for (const OpState& state : states_) {
        const OpDesc& op = state.desc;
        const int32_t kind = static_cast<int32_t>(op.kind);
        if (kind < 1 || kind >= kKindCount) continue;  // names no operation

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
        table[kind](args);
    }
}

}  // namespace fx
