// The vectorised variants run element-wise operations fused into the
// convolution before them, and chains of element-wise operations fused into
// the pointwise convolution or global average pool that reads their result
// (fx::Network's plan). The outputs must stay bit-identical to the scalar run,
// which runs the table as it is: on random chains of a convolution and the
// operations that can follow it, on random element-wise chains feeding a
// pointwise convolution or a pool, and on descriptions where fusing would read
// a tensor that has changed in between, which must not be fused.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nn/model_builder.h"
#include "nn/network.h"

namespace {

using fx::KernelPath;
using fx::OpKind;
using fx::test::bitsOf;
using fx::test::makeOp;
using fx::test::ModelBuilder;

constexpr KernelPath kVectorPaths[] = {KernelPath::Sse2, KernelPath::Avx2, KernelPath::Avx512};

int pick(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Runs `model` once per variant, every tensor filled with the same random
// values before each run (the input, the free operands, and tensors read
// before an operation writes them), and compares the model's outputs with the
// scalar run bit for bit. Returns the number of vector variants compared.
int compareVariants(const ModelBuilder& model, std::mt19937& rng, const std::string& what) {
  fx::Network net;
  EXPECT_TRUE(net.load(model.desc())) << what;
  if (!net.loaded()) return 0;
  std::vector<std::vector<float>> inputs(model.tensors.size());
  for (size_t t = 0; t < model.tensors.size(); ++t) {
    inputs[t].resize(net.bufferSize(static_cast<int32_t>(t)));
    for (float& v : inputs[t]) v = fx::test::randomValue(rng) * (rng() % 4 == 0 ? 4.0f : 1.0f);
  }
  auto runOnce = [&](KernelPath path) {
    for (size_t t = 0; t < inputs.size(); ++t) {
      if (!inputs[t].empty()) std::copy(inputs[t].begin(), inputs[t].end(), net.buffer(static_cast<int32_t>(t)));
    }
    net.run(path);
    std::vector<float> out;
    for (int32_t t : {net.outputIndex(), net.output2Index()}) {
      out.insert(out.end(), net.buffer(t), net.buffer(t) + net.bufferSize(t));
    }
    return out;
  };
  const std::vector<float> scalar = runOnce(KernelPath::Scalar);
  int compared = 0;
  for (KernelPath path : kVectorPaths) {
    if (!fx::kernelPathSupported(path)) continue;
    const std::vector<float> vec = runOnce(path);
    EXPECT_EQ(vec.size(), scalar.size());
    for (size_t i = 0; i < vec.size() && i < scalar.size(); ++i) {
      if (bitsOf(vec[i]) != bitsOf(scalar[i])) {
        ADD_FAILURE() << what << ": variant " << static_cast<int>(path) << " element " << i << " is " << vec[i]
                      << ", scalar " << scalar[i];
        break;
      }
    }
    ++compared;
  }
  return compared;
}

// A convolution (pointwise, windowed or depthwise, any fused activation)
// followed by one to four element-wise operations on its result: Relu, Relu6,
// HardSwish, or Add / Mul with a free tensor of the same shape, one value per
// channel, or a tensor with fewer channels padded with trailing zero channels
// by a Pad, either operand first, with or without their own activation.
ModelBuilder randomChain(std::mt19937& rng) {
  ModelBuilder m;
  static const int kChannels[] = {1, 3, 4, 7, 8, 15, 16, 17, 24, 31, 33, 40};
  const bool depthwise = rng() % 3 == 0;
  const bool pointwise = !depthwise && rng() % 2 == 0;
  const int k = pointwise ? 1 : pick(rng, 1, 5);
  const int stride = pointwise ? 1 : pick(rng, 1, 2);
  const int h = pick(rng, k, 9), w = pick(rng, k, 19);
  const int cin = kChannels[rng() % 12];
  const int c = depthwise ? cin : kChannels[rng() % 12];
  const int oh = (h + stride - 1) / stride, ow = (w + stride - 1) / stride;
  const int32_t in = m.tensor(h, w, cin);
  int32_t last = m.tensor(oh, ow, c);
  fx::OpDesc conv = makeOp(depthwise ? OpKind::DepthwiseConv : OpKind::Conv, in, last);
  conv.kernelH = conv.kernelW = k;
  conv.strideX = conv.strideY = stride;
  conv.activation = pick(rng, 0, 2);
  conv.weightOffset = m.addRandom(static_cast<size_t>(k) * k * c * (depthwise ? 1 : cin), rng);
  conv.biasOffset = m.addRandom(static_cast<size_t>(c), rng);
  m.add(conv);
  const int steps = pick(rng, 1, 4);
  for (int s = 0; s < steps; ++s) {
    const int32_t next = m.tensor(oh, ow, c);
    const int kind = pick(rng, 0, 4);
    if (kind < 3) {
      m.add(makeOp(kind == 0 ? OpKind::Relu : kind == 1 ? OpKind::Relu6 : OpKind::HardSwish, last, next));
    } else {
      const int operandKind = pick(rng, 0, 2);  // full, per channel, padded
      int32_t other = operandKind == 1 ? m.tensor(1, 1, c) : m.tensor(oh, ow, c);
      if (operandKind == 2) {
        const int kept = pick(rng, 0, c);
        const int32_t narrow = m.tensor(oh, ow, kept);
        fx::OpDesc pad = makeOp(OpKind::Pad, narrow, other);
        pad.biasOffset = c - kept;  // channels behind
        m.add(pad);
      }
      const bool otherFirst = rng() % 2 == 0;
      fx::OpDesc op = makeOp(kind == 3 ? OpKind::Add : OpKind::Mul, otherFirst ? other : last, next);
      op.in1 = otherFirst ? last : other;
      op.activation = pick(rng, 0, 2);
      m.add(op);
    }
    last = next;
  }
  m.output = last;
  return m;
}

// A chain of one to four element-wise operations on a tensor (Add / Mul with
// a full or per-channel operand either side, Relu, Relu6, HardSwish), read by
// a pointwise convolution or a global average pool.
ModelBuilder randomInputChain(std::mt19937& rng) {
  ModelBuilder m;
  static const int kChannels[] = {1, 3, 4, 7, 8, 15, 16, 17, 24, 31, 33, 40};
  const int h = pick(rng, 1, 7), w = pick(rng, 1, 11), c = kChannels[rng() % 12];
  int32_t last = m.tensor(h, w, c);
  const int steps = pick(rng, 1, 4);
  for (int s = 0; s < steps; ++s) {
    const int32_t next = m.tensor(h, w, c);
    const int kind = pick(rng, 0, 4);
    if (kind < 3) {
      m.add(makeOp(kind == 0 ? OpKind::Relu : kind == 1 ? OpKind::Relu6 : OpKind::HardSwish, last, next));
    } else {
      const bool perChannel = rng() % 3 == 0;
      const int32_t other = perChannel ? m.tensor(1, 1, c) : m.tensor(h, w, c);
      const bool otherFirst = rng() % 2 == 0;
      fx::OpDesc op = makeOp(kind == 3 ? OpKind::Add : OpKind::Mul, otherFirst ? other : last, next);
      op.in1 = otherFirst ? last : other;
      op.activation = pick(rng, 0, 2);
      m.add(op);
    }
    last = next;
  }
  if (rng() % 3 == 0) {
    const int32_t out = m.tensor(1, 1, c);
    m.add(makeOp(OpKind::GlobalAveragePool, last, out));
    m.output = out;
  } else {
    const int cout = kChannels[rng() % 12];
    const int32_t out = m.tensor(h, w, cout);
    fx::OpDesc conv = makeOp(OpKind::Conv, last, out);
    conv.kernelH = conv.kernelW = conv.strideX = conv.strideY = 1;
    conv.activation = pick(rng, 0, 2);
    conv.weightOffset = m.addRandom(static_cast<size_t>(c) * cout, rng);
    conv.biasOffset = m.addRandom(static_cast<size_t>(cout), rng);
    m.add(conv);
    m.output = out;
  }
  return m;
}

TEST(FusedChains, InputChainsEqualTheScalarRunBitForBit) {
  std::mt19937 rng(4321);
  int compared = 0;
  for (int trial = 0; trial < 150; ++trial) {
    compared += compareVariants(randomInputChain(rng), rng, "input chain " + std::to_string(trial));
  }
  EXPECT_GT(compared, 0) << "no vectorised kernel variant on this CPU";
}

TEST(FusedChains, EqualTheScalarRunBitForBit) {
  std::mt19937 rng(777);
  int compared = 0;
  for (int trial = 0; trial < 150; ++trial) {
    compared += compareVariants(randomChain(rng), rng, "chain " + std::to_string(trial));
  }
  EXPECT_GT(compared, 0) << "no vectorised kernel variant on this CPU";
}

// conv(t0) -> t1; Relu writes the convolution's input t0 again; Add(t1, t2).
// Run late, the convolution would see the new t0.
ModelBuilder inputRewrittenBetween(std::mt19937& rng) {
  ModelBuilder m;
  const int32_t t0 = m.tensor(3, 5, 4), t1 = m.tensor(3, 5, 4), t2 = m.tensor(3, 5, 4), t3 = m.tensor(3, 5, 4);
  const int32_t t4 = m.tensor(3, 5, 4);
  fx::OpDesc conv = makeOp(OpKind::Conv, t0, t1);
  conv.kernelH = conv.kernelW = conv.strideX = conv.strideY = 1;
  conv.weightOffset = m.addRandom(16, rng);
  conv.biasOffset = m.addRandom(4, rng);
  m.add(conv);
  m.add(makeOp(OpKind::HardSwish, t4, t0));
  fx::OpDesc add = makeOp(OpKind::Add, t1, t3);
  add.in1 = t2;
  m.add(add);
  m.output = t3;
  return m;
}

// conv -> t1; Add(t1, t2) -> t3 fuses; then Relu rewrites t2, the step's
// operand; Relu6(t3) must not join the chain, or the Add would see the new t2.
ModelBuilder operandRewrittenBetween(std::mt19937& rng) {
  ModelBuilder m;
  const int32_t t0 = m.tensor(2, 9, 5), t1 = m.tensor(2, 9, 5), t2 = m.tensor(2, 9, 5), t3 = m.tensor(2, 9, 5);
  const int32_t t4 = m.tensor(2, 9, 5), t5 = m.tensor(2, 9, 5);
  fx::OpDesc conv = makeOp(OpKind::DepthwiseConv, t0, t1);
  conv.kernelH = conv.kernelW = 3;
  conv.strideX = conv.strideY = 1;
  conv.weightOffset = m.addRandom(45, rng);
  conv.biasOffset = -1;
  m.add(conv);
  fx::OpDesc add = makeOp(OpKind::Add, t1, t3);
  add.in1 = t2;
  m.add(add);
  m.add(makeOp(OpKind::HardSwish, t4, t2));
  m.add(makeOp(OpKind::Relu6, t3, t5));
  m.output = t5;
  return m;
}

// The convolution's result is read twice: by the Relu and later by an Add.
ModelBuilder resultReadTwice(std::mt19937& rng) {
  ModelBuilder m;
  const int32_t t0 = m.tensor(4, 4, 16), t1 = m.tensor(4, 4, 16), t2 = m.tensor(4, 4, 16), t3 = m.tensor(4, 4, 16);
  fx::OpDesc conv = makeOp(OpKind::Conv, t0, t1);
  conv.kernelH = conv.kernelW = conv.strideX = conv.strideY = 1;
  conv.weightOffset = m.addRandom(256, rng);
  conv.biasOffset = m.addRandom(16, rng);
  m.add(conv);
  m.add(makeOp(OpKind::Relu, t1, t2));
  fx::OpDesc add = makeOp(OpKind::Add, t2, t3);
  add.in1 = t1;
  m.add(add);
  m.output = t3;
  m.output2 = t2;
  m.outputCount = 2;
  return m;
}

// The element-wise operation writes the convolution's own input.
ModelBuilder writesProducerInput(std::mt19937& rng) {
  ModelBuilder m;
  const int32_t t0 = m.tensor(5, 6, 8), t1 = m.tensor(5, 6, 8);
  fx::OpDesc conv = makeOp(OpKind::Conv, t0, t1);
  conv.kernelH = conv.kernelW = 3;
  conv.strideX = conv.strideY = 1;
  conv.weightOffset = m.addRandom(9 * 64, rng);
  conv.biasOffset = m.addRandom(8, rng);
  m.add(conv);
  m.add(makeOp(OpKind::Relu, t1, t0));
  m.output = t0;
  return m;
}

// Add(t0, t1) -> t2 with one value per channel in t1; HardSwish rewrites t1;
// a pointwise convolution reads t2. Read at the convolution, t1 would be the
// new one.
ModelBuilder chainOperandRewritten(std::mt19937& rng) {
  ModelBuilder m;
  const int32_t t0 = m.tensor(3, 4, 8), t1 = m.tensor(1, 1, 8), t2 = m.tensor(3, 4, 8), t3 = m.tensor(1, 1, 8);
  const int32_t t4 = m.tensor(3, 4, 8);
  fx::OpDesc add = makeOp(OpKind::Add, t0, t2);
  add.in1 = t1;
  m.add(add);
  m.add(makeOp(OpKind::HardSwish, t3, t1));
  fx::OpDesc conv = makeOp(OpKind::Conv, t2, t4);
  conv.kernelH = conv.kernelW = conv.strideX = conv.strideY = 1;
  conv.weightOffset = m.addRandom(64, rng);
  conv.biasOffset = -1;
  m.add(conv);
  m.output = t4;
  return m;
}

// Relu(t0) -> t1; Relu6 rewrites t0, the chain's first tensor; the pool reads
// t1.
ModelBuilder chainBaseRewritten(std::mt19937&) {
  ModelBuilder m;
  const int32_t t0 = m.tensor(5, 5, 17), t1 = m.tensor(5, 5, 17), t2 = m.tensor(5, 5, 17), t3 = m.tensor(1, 1, 17);
  m.add(makeOp(OpKind::Relu, t0, t1));
  m.add(makeOp(OpKind::HardSwish, t2, t0));
  m.add(makeOp(OpKind::GlobalAveragePool, t1, t3));
  m.output = t3;
  return m;
}

// Mul(t0, t1) -> t2 is read by the convolution and by an Add after it.
ModelBuilder chainResultReadTwice(std::mt19937& rng) {
  ModelBuilder m;
  const int32_t t0 = m.tensor(2, 6, 16), t1 = m.tensor(1, 1, 16), t2 = m.tensor(2, 6, 16), t3 = m.tensor(2, 6, 16);
  const int32_t t4 = m.tensor(2, 6, 16);
  fx::OpDesc mul = makeOp(OpKind::Mul, t0, t2);
  mul.in1 = t1;
  m.add(mul);
  fx::OpDesc conv = makeOp(OpKind::Conv, t2, t3);
  conv.kernelH = conv.kernelW = conv.strideX = conv.strideY = 1;
  conv.weightOffset = m.addRandom(256, rng);
  conv.biasOffset = -1;
  m.add(conv);
  fx::OpDesc add = makeOp(OpKind::Add, t3, t4);
  add.in1 = t2;
  m.add(add);
  m.output = t4;
  return m;
}

// conv -> t1; Pad(t2) -> t3 adds trailing channels; HardSwish rewrites t2;
// Add(t3, t1). Read at the Add, t2 would be the new one.
ModelBuilder paddedOperandRewritten(std::mt19937& rng) {
  ModelBuilder m;
  const int32_t t0 = m.tensor(3, 6, 8), t1 = m.tensor(3, 6, 8), t2 = m.tensor(3, 6, 5), t3 = m.tensor(3, 6, 8);
  const int32_t t4 = m.tensor(3, 6, 5), t5 = m.tensor(3, 6, 8);
  fx::OpDesc conv = makeOp(OpKind::Conv, t0, t1);
  conv.kernelH = conv.kernelW = conv.strideX = conv.strideY = 1;
  conv.weightOffset = m.addRandom(64, rng);
  conv.biasOffset = -1;
  m.add(conv);
  fx::OpDesc pad = makeOp(OpKind::Pad, t2, t3);
  pad.biasOffset = 3;
  m.add(pad);
  m.add(makeOp(OpKind::HardSwish, t4, t2));
  fx::OpDesc add = makeOp(OpKind::Add, t3, t5);
  add.in1 = t1;
  m.add(add);
  m.output = t5;
  return m;
}

struct GuardCase {
  const char* name;
  ModelBuilder (*make)(std::mt19937& rng);
};

const GuardCase kGuardCases[] = {
    {"InputRewrittenBetween", inputRewrittenBetween},
    {"OperandRewrittenBetween", operandRewrittenBetween},
    {"ResultReadTwice", resultReadTwice},
    {"WritesProducerInput", writesProducerInput},
    {"ChainOperandRewritten", chainOperandRewritten},
    {"ChainBaseRewritten", chainBaseRewritten},
    {"ChainResultReadTwice", chainResultReadTwice},
    {"PaddedOperandRewritten", paddedOperandRewritten},
};

class FusionGuards : public ::testing::TestWithParam<GuardCase> {};

TEST_P(FusionGuards, KeepTheTableOrder) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 5; ++trial) compareVariants(GetParam().make(rng), rng, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Cases, FusionGuards, ::testing::ValuesIn(kGuardCases),
                         [](const ::testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

}  // namespace
