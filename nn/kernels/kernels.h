#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "nn/model_desc.h"

// The layer kernels. Each operation kind has one plain scalar function that is
// its definition; the vectorised twins (x86/*_sse.cpp, x86/*_avx2.cpp) produce
// bit-identical results. All arithmetic is float32 with every product rounded
// before it is added; the engine is compiled without floating-point
// contraction so that no fused multiply-add changes a result.
//
// Kernels trust the shapes they are given: fx::Network::load refuses any
// description whose shapes would make a kernel read or write outside its
// buffers.

namespace fx::kernels {

// A tensor as the kernels see it: dense NHWC float32 with a batch of one.
struct ConstTensor {
  const float* data;
  int32_t h;
  int32_t w;
  int32_t c;
};

struct Tensor {
  float* data;
  int32_t h;
  int32_t w;
  int32_t c;
};

// An element-wise operation that follows a Conv or DepthwiseConv and that the
// network lets the vectorised kernel apply to each output value before it is
// stored (fx::Network decides, see network.cpp): an activation, or Add / Mul
// with another tensor of the output's shape or with one value per channel.
enum class FusedKind : int32_t { Relu, Relu6, HardSwish, Add, Mul };

struct FusedStep {
  FusedKind kind;
  const float* operand;  // Add, Mul: the other operand
  bool perChannel;       // the operand holds one value per channel
  bool operandFirst;     // the operand is the first operand (operand + v rather than v + operand)
                         // When not 0: the operand has only this many channels per pixel (and the
                         // output `outChannels`); the channels beyond are zero, as a Pad of the
                         // operand's trailing channels would make them.
  int32_t operandChannels;
  int32_t outChannels;
  double outChannelsInverse;  // 1 / outChannels
};

// The pixel of output position `index` at channel k: (index - k) / channels,
// an exact multiple, by a multiplication in double precision (exact below
// 2^52) instead of an integer division.
inline size_t pixelOf(const FusedStep& s, size_t index, int32_t k) {
  return static_cast<size_t>(static_cast<double>(index - static_cast<size_t>(k)) * s.outChannelsInverse + 0.5);
}

// Operand value of a full-size step at output position `index`, channel k.
inline float stepOperand(const FusedStep& s, size_t index, int32_t k) {
  if (s.perChannel) return s.operand[k];
  if (s.operandChannels == 0) return s.operand[index];
  if (k >= s.operandChannels) return 0.0f;
  return s.operand[pixelOf(s, index, k) * static_cast<size_t>(s.operandChannels) + static_cast<size_t>(k)];
}

constexpr int kMaxFusedSteps = 4;

// What happens to an output value between its last sum and the store: the
// operation's own fused activation, then the fused steps in order. As an
// input stage (of a pointwise Conv or a GlobalAveragePool) it holds the
// element-wise operations that made the input from another tensor, applied
// to each value of that tensor as it is read (activation None).
struct OutputStage {
  int32_t activation;
  int32_t stepCount;
  FusedStep steps[kMaxFusedSteps];
};

// Everything one operation needs. in1 is all zeros for single-input kinds;
// weights and bias are null for kinds without weights. The vectorised Conv and
// DepthwiseConv kernels finish their outputs through `stage`; every other
// kernel reads the activation from the operation and finds no fused steps.
// `inputStage`, when not null, turns each value of in0 into the operation's
// input (vectorised pointwise Conv and GlobalAveragePool only).
struct KernelArgs {
  const OpDesc* op;
  ConstTensor in0;
  ConstTensor in1;
  Tensor out;
  const float* weights;
  const float* bias;
  const OutputStage* stage;
  const OutputStage* inputStage;
};

// The widest input a pointwise Conv stages through its input stage.
constexpr int32_t kMaxStagedChannels = 512;

using Kernel = void (*)(const KernelArgs& args);

inline size_t elementCount(int32_t h, int32_t w, int32_t c) {
  return static_cast<size_t>(h) * static_cast<size_t>(w) * static_cast<size_t>(c);
}
inline size_t elementCount(const ConstTensor& t) {
  return elementCount(t.h, t.w, t.c);
}
inline size_t elementCount(const Tensor& t) {
  return elementCount(t.h, t.w, t.c);
}

// The fused activation of Conv, DepthwiseConv, Add, Mul and the pools.
inline float activate(float v, int32_t activation) {
  if (activation == static_cast<int32_t>(Activation::Relu)) {
    return v > 0.0f ? v : 0.0f;  // NaN becomes 0
  }
  if (activation == static_cast<int32_t>(Activation::Relu6)) {
    return v < 0.0f ? 0.0f : (v > 6.0f ? 6.0f : v);  // NaN stays NaN
  }
  return v;
}

// 1/6 rounded to float32 (0x3E2AAAAB); HardSwish multiplies by it rather than
// dividing by 6.
constexpr float kOneSixth = 0.16666667f;

// -1e30 as float32 (0xF149F2CA): the maximum of a window without any tap.
constexpr float kEmptyMax = -1e30f;

// HardSwish of one value: (x * clamp(x + 3, 0, 6)) * (1/6).
inline float hardSwishValue(float x) {
  float t = x + 3.0f;
  t = t < 0.0f ? 0.0f : (t > 6.0f ? 6.0f : t);
  return (x * t) * kOneSixth;
}

// Sigmoid of one value. exp is taken in double precision and rounded once to
// float32, so the result does not depend on a float32 exp's accuracy; for x
// below about -88.72 the rounded e is infinity and the result is exactly 0.
inline float sigmoidValue(float x) {
  const float e = static_cast<float>(std::exp(-static_cast<double>(x)));
  return 1.0f / (e + 1.0f);
}

// One output value through an output stage; `index` is its position in the
// output (pixel * channels + k), `k` its channel.
inline float finishValue(const OutputStage& stage, float v, size_t index, int32_t k) {
  v = activate(v, stage.activation);
  for (int32_t i = 0; i < stage.stepCount; ++i) {
    const FusedStep& s = stage.steps[i];
    switch (s.kind) {
      case FusedKind::Relu:
        v = activate(v, static_cast<int32_t>(Activation::Relu));
        break;
      case FusedKind::Relu6:
        v = activate(v, static_cast<int32_t>(Activation::Relu6));
        break;
      case FusedKind::HardSwish:
        v = hardSwishValue(v);
        break;
      case FusedKind::Add: {
        const float o = stepOperand(s, index, k);
        v = s.operandFirst ? o + v : v + o;
        break;
      }
      case FusedKind::Mul: {
        const float o = stepOperand(s, index, k);
        v = s.operandFirst ? o * v : v * o;
        break;
      }
    }
  }
  return v;
}

// Leading padding of a windowed operation along one axis. Same-size padding
// (padding field 0) puts the smaller half of the total in front and the rest
// behind; any other padding value means no padding.
inline int32_t leadingPad(int32_t inSize, int32_t outSize, int32_t stride, int32_t kernel, int32_t padding) {
  if (padding != 0) return 0;
  const int64_t total = (static_cast<int64_t>(outSize) - 1) * stride + kernel - static_cast<int64_t>(inSize);
  return total > 0 ? static_cast<int32_t>(total / 2) : 0;
}

// Leading crop of a transposed convolution along one axis: the full output
// ((inSize - 1) * stride + kernel) is cropped symmetrically to outSize, the
// smaller half at the top/left.
inline int64_t transposedCrop(int32_t inSize, int32_t outSize, int32_t stride, int32_t kernel) {
  const int64_t full = (static_cast<int64_t>(inSize) - 1) * stride + kernel;
  return full > outSize ? (full - outSize) / 2 : 0;
}

// Sets every output pixel to the bias, the start of the accumulating kernels.
inline void fillWithBias(const Tensor& out, const float* bias) {
  const size_t pixels = static_cast<size_t>(out.h) * static_cast<size_t>(out.w);
  const size_t c = static_cast<size_t>(out.c);
  if (c == 1) {
    for (size_t p = 0; p < pixels; ++p) out.data[p] = bias[0];
    return;
  }
  for (size_t p = 0; p < pixels; ++p) {
    for (size_t k = 0; k < c; ++k) out.data[p * c + k] = bias[k];
  }
}

// The kernel taps [first, last) of a window starting at input position
// `start` that fall inside an input of `size` positions. Taps outside are
// skipped, which is zero padding for the convolutions and a left-out tap for
// the pools.
struct TapRange {
  int32_t first;
  int32_t last;
};

inline TapRange tapRange(int64_t start, int32_t kernel, int32_t size) {
  int64_t first = start < 0 ? -start : 0;
  int64_t last = static_cast<int64_t>(size) - start;
  if (last > kernel) last = kernel;
  if (first > last) first = last;
  return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

// Scalar definitions, one per operation kind.
void conv(const KernelArgs& args);
void depthwiseConv(const KernelArgs& args);
void transposedConv(const KernelArgs& args);
void hardSwish(const KernelArgs& args);
void relu(const KernelArgs& args);
void relu6(const KernelArgs& args);
void sigmoid(const KernelArgs& args);
void add(const KernelArgs& args);
void mul(const KernelArgs& args);
void globalAveragePool(const KernelArgs& args);
void averagePool(const KernelArgs& args);
void maxPool(const KernelArgs& args);
void resize(const KernelArgs& args);
void pad(const KernelArgs& args);
void reshape(const KernelArgs& args);
void concat(const KernelArgs& args);

// Four-wide SSE2 twins of the channel-vectorised kernels (x86-64 only).
void convSse2(const KernelArgs& args);
void depthwiseConvSse2(const KernelArgs& args);
void transposedConvSse2(const KernelArgs& args);
void hardSwishSse2(const KernelArgs& args);
void reluSse2(const KernelArgs& args);
void relu6Sse2(const KernelArgs& args);
void globalAveragePoolSse2(const KernelArgs& args);
void resizeSse2(const KernelArgs& args);

// Eight-wide AVX2 twins of the kernels that dominate a run; called only when
// the CPU reports AVX2.
void convAvx2(const KernelArgs& args);
void depthwiseConvAvx2(const KernelArgs& args);
void resizeAvx2(const KernelArgs& args);

// Sixteen-wide AVX-512 twins; called only when the CPU reports AVX-512F.
void convAvx512(const KernelArgs& args);
void depthwiseConvAvx512(const KernelArgs& args);
void resizeAvx512(const KernelArgs& args);
void sigmoidAvx512(const KernelArgs& args);
void transposedConvAvx512(const KernelArgs& args);
void addAvx512(const KernelArgs& args);
void mulAvx512(const KernelArgs& args);
void globalAveragePoolAvx512(const KernelArgs& args);
void maxPoolAvx512(const KernelArgs& args);

}  // namespace fx::kernels
