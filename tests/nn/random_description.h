#pragma once

// Random, mostly broken model descriptions for the engine tests: most rows
// stay within plausible ranges so that many descriptions pass the checks and
// run; the others may hold anything.

#include <algorithm>
#include <random>

#include "nn/model_builder.h"

namespace fx::test {

inline int pick(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

inline int windowed(int in, int stride, int kernel, int padding) {
  if (stride < 1) return 1;
  return padding == 0 ? (in + stride - 1) / stride : (in - kernel) / stride + 1;
}

// The output shape the rules give for `op` on `in` (and `in1`), or an
// arbitrary one where a kind has no rule.
inline TensorDesc ruledShape(const fx::OpDesc& op, const TensorDesc& in, const TensorDesc& in1) {
  switch (op.kind) {
    case OpKind::Conv:
    case OpKind::DepthwiseConv:
    case OpKind::AveragePool:
    case OpKind::MaxPool:
      return {1, windowed(in.h, op.strideY, op.kernelH, op.padding), windowed(in.w, op.strideX, op.kernelW, op.padding),
              op.kind == OpKind::Conv ? 3 : in.c};
    case OpKind::TransposedConv:
      return {1, (in.h - 1) * op.strideY + op.kernelH, (in.w - 1) * op.strideX + op.kernelW, 2};
    case OpKind::GlobalAveragePool:
      return {1, 1, 1, in.c};
    case OpKind::Resize:
      return {1, in.h * 2, in.w * 2, in.c};
    case OpKind::Pad: {
      const fx::PadAmounts pad = fx::padAmounts(op);
      return {1, in.h + pad.top + pad.bottom, in.w + pad.left + pad.right, in.c + pad.front + pad.back};
    }
    case OpKind::Reshape:
      return {1, 1, in.h * in.w * in.c, 1};
    case OpKind::Concat:
      return fx::concatAxis(op) == fx::kChannelAxis ? TensorDesc{1, in.h, in.w, in.c + in1.c}
                                                    : TensorDesc{1, 1, in.h * in.w * in.c + in1.h * in1.w * in1.c, 1};
    default:  // activations, Add, Mul, unknown kinds
      return in;
  }
}

inline ModelBuilder randomDescription(std::mt19937& rng) {
  ModelBuilder m;
  m.tensor(pick(rng, 0, 6), pick(rng, 0, 6), pick(rng, 0, 6));
  const int opCount = pick(rng, 1, 6);
  for (int i = 0; i < opCount; ++i) {
    // Most rows stay within plausible ranges so that many descriptions
    // pass the checks and run; the others may hold anything.
    const bool plausible = rng() % 4 != 0;
    const int tensorCount = static_cast<int>(m.tensors.size());
    fx::OpDesc op{};
    op.kind = static_cast<OpKind>(plausible ? pick(rng, 1, 16) : pick(rng, -1, 17));
    op.in0 = plausible ? pick(rng, 0, tensorCount - 1) : pick(rng, -1, tensorCount);
    op.in1 = plausible ? pick(rng, 0, tensorCount - 1) : pick(rng, -1, tensorCount);
    op.strideX = pick(rng, plausible ? 1 : 0, 3);
    op.strideY = pick(rng, plausible ? 1 : 0, 3);
    op.padding = pick(rng, plausible ? 0 : -1, plausible ? 1 : 2);
    op.activation = pick(rng, plausible ? 0 : -1, 3);
    op.kernelH = pick(rng, plausible ? 1 : 0, 4);
    op.kernelW = pick(rng, plausible ? 1 : 0, 4);
    op.weightOffset = pick(rng, plausible ? 0 : -2, plausible ? 8 : 400);
    op.biasOffset = pick(rng, -2, plausible ? 8 : 400);
    const TensorDesc none{1, 1, 1, 1};
    const auto shapeOf = [&](int32_t t) {
      return t >= 0 && t < static_cast<int32_t>(m.tensors.size()) ? m.tensors[t] : none;
    };
    TensorDesc out = ruledShape(op, shapeOf(op.in0), shapeOf(op.in1));
    // Now and then break the rule, or make a dimension negative or empty.
    if (rng() % 8 == 0) {
      int32_t* dims[] = {&out.h, &out.w, &out.c};
      *dims[rng() % 3] += pick(rng, -2, 2);
    }
    if (rng() % 16 == 0) out.n = pick(rng, 0, 2);
    out.h = std::min(out.h, 64);
    out.w = std::min(out.w, 64);
    out.c = std::min(out.c, 64);
    m.tensors.push_back(out);
    op.out = rng() % 16 == 0 ? pick(rng, -1, static_cast<int>(m.tensors.size())) : static_cast<int32_t>(i + 1);
    m.ops.push_back(op);
  }
  m.weights.resize(static_cast<size_t>(pick(rng, 0, 1200)));
  for (uint16_t& w : m.weights) w = randomHalf(rng);
  m.input = rng() % 16 == 0 ? pick(rng, -1, 8) : 0;
  m.output = static_cast<int32_t>(m.tensors.size()) - 1;
  m.outputCount = pick(rng, 1, 2);
  m.output2 = pick(rng, -1, static_cast<int>(m.tensors.size()));
  return m;
}
}  // namespace fx::test
