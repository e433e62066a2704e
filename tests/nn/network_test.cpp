/*
 * Checks how a network loads a model description and runs it, using small models built in memory.
 * Loading copies the tensor and operation tables, sets up one zeroed buffer per tensor and widens
 * the half-float weights to floats in the layout of each operation kind; running then goes through
 * the rows in order, reading and writing those buffers. The tests therefore load first, fetch
 * buffer pointers afterwards, fill the input, run and read the output. Most float comparisons are
 * made on bit patterns, and the random weights come from fixed seeds, so results repeat exactly.
 */
#include "nn/network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "nn/model_builder.h"

namespace {

using fx::OpKind;
using fx::test::bitsOf;
using fx::test::makeOp;
using fx::test::ModelBuilder;
using fx::test::referenceHalf;

// Compares raw bytes, so every field of the row counts, including those its kind does not use.
bool sameRow(const fx::OpDesc& a, const fx::OpDesc& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameShape(const fx::TensorDesc& a, const fx::TensorDesc& b) {
  return a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c;
}

// Conv 3x3 stride 2 (3 -> 4 channels), DepthwiseConv 3x3 without bias,
// HardSwish, TransposedConv 2x2 stride 2 (4 -> 2 channels).
ModelBuilder weightedModel(std::mt19937& rng) {
  ModelBuilder m;
  const int32_t t0 = m.tensor(6, 6, 3);
  const int32_t t1 = m.tensor(3, 3, 4);
  const int32_t t2 = m.tensor(3, 3, 4);
  const int32_t t3 = m.tensor(3, 3, 4);
  const int32_t t4 = m.tensor(6, 6, 2);
  fx::OpDesc conv = makeOp(OpKind::Conv, t0, t1);
  // Stride 2 takes the 6x6 input to 3x3, the shape given to `t1`.
  conv.strideX = conv.strideY = 2;
  conv.kernelH = conv.kernelW = 3;
  // `addRandom` appends a run of values and returns its offset, so the order of these calls fixes
  // the weight layout. The runs here are 108, 4, 36, 32 and 2 values long. A Conv slice is stored
  // as output channels, kernel rows, kernel columns, input channels.
  conv.weightOffset = m.addRandom(4 * 3 * 3 * 3, rng);
  conv.biasOffset = m.addRandom(4, rng);
  m.add(conv);
  fx::OpDesc dw = makeOp(OpKind::DepthwiseConv, t1, t2);
  dw.strideX = dw.strideY = 1;
  dw.kernelH = dw.kernelW = 3;
  dw.weightOffset = m.addRandom(3 * 3 * 4, rng);
  // -1 stands for no bias; the load test expects zeros in its place.
  dw.biasOffset = -1;
  m.add(dw);
  m.add(makeOp(OpKind::HardSwish, t2, t3));
  fx::OpDesc up = makeOp(OpKind::TransposedConv, t3, t4);
  // The output side is (3 - 1) * 2 + 2 = 6, matching `t4`.
  up.strideX = up.strideY = 2;
  up.kernelH = up.kernelW = 2;
  up.padding = 1;
  up.weightOffset = m.addRandom(2 * 2 * 2 * 4, rng);
  up.biasOffset = m.addRandom(2, rng);
  m.add(up);
  m.output = t4;
  return m;
}

TEST(Network, EmptyNetworkRunsNothingAndHasNoBuffers) {
  fx::Network net;
  EXPECT_FALSE(net.loaded());
  // Both overloads must return without touching anything when no model has been loaded.
  net.run();
  net.run(fx::KernelPath::Scalar);
  EXPECT_EQ(net.buffer(0), nullptr);
  EXPECT_EQ(net.bufferSize(0), 0u);
  // The indices default to 0 and not to a negative marker, so they do not reveal an empty network;
  // `loaded()` or a null buffer does.
  EXPECT_EQ(net.inputIndex(), 0);
  EXPECT_EQ(net.outputIndex(), 0);
  EXPECT_EQ(net.output2Index(), 0);
}

TEST(Network, LoadCopiesTablesZeroesBuffersAndPreparesWeights) {
  std::mt19937 rng(11);
  const ModelBuilder m = weightedModel(rng);
  fx::Network net;
  ASSERT_TRUE(net.load(m.desc()));
  EXPECT_TRUE(net.loaded());

  ASSERT_EQ(net.shapes().size(), m.tensors.size());
  for (size_t i = 0; i < m.tensors.size(); ++i) {
    const fx::TensorDesc& t = m.tensors[i];
    EXPECT_TRUE(sameShape(net.shapes()[i], t));
    // The size is counted in floats, not bytes.
    ASSERT_EQ(net.bufferSize(static_cast<int32_t>(i)), static_cast<size_t>(t.h * t.w * t.c));
    const float* b = net.buffer(static_cast<int32_t>(i));
    // Comparing bits also rejects negative zero, which would compare equal to 0.0f.
    for (size_t k = 0; k < net.bufferSize(static_cast<int32_t>(i)); ++k) ASSERT_EQ(bitsOf(b[k]), 0u);
  }
  ASSERT_EQ(net.states().size(), m.ops.size());
  for (size_t i = 0; i < m.ops.size(); ++i) EXPECT_TRUE(sameRow(net.states()[i].desc, m.ops[i]));

  // Conv: the stored element (co, ky, kx, ci) lands at ((ky*kw + kx)*Cin + ci)*Cout + co.
  const fx::OpState& conv = net.states()[0];
  ASSERT_EQ(conv.weights.size(), 4u * 3 * 3 * 3);
  ASSERT_EQ(conv.bias.size(), 4u);
  for (int co = 0; co < 4; ++co) {
    for (int ky = 0; ky < 3; ++ky) {
      for (int kx = 0; kx < 3; ++kx) {
        for (int ci = 0; ci < 3; ++ci) {
          // Loading moves the output channel from the outermost to the innermost position. For co
          // = 1, ky = 2, kx = 0, ci = 1 the stored element is ((1 * 3 + 2) * 3 + 0) * 3 + 1 = 46
          // and it lands at ((2 * 3 + 0) * 3 + 1) * 4 + 1 = 77.
          const uint16_t stored = m.weights[m.ops[0].weightOffset + ((co * 3 + ky) * 3 + kx) * 3 + ci];
          EXPECT_EQ(bitsOf(conv.weights[((ky * 3 + kx) * 3 + ci) * 4 + co]), bitsOf(referenceHalf(stored)));
        }
      }
    }
    EXPECT_EQ(bitsOf(conv.bias[co]), bitsOf(referenceHalf(m.weights[m.ops[0].biasOffset + co])));
  }

  // DepthwiseConv keeps [kh][kw][C]; biasOffset -1 gives zero biases.
  const fx::OpState& dw = net.states()[1];
  ASSERT_EQ(dw.weights.size(), 3u * 3 * 4);
  for (size_t i = 0; i < dw.weights.size(); ++i) {
    EXPECT_EQ(bitsOf(dw.weights[i]), bitsOf(referenceHalf(m.weights[m.ops[1].weightOffset + i])));
  }
  EXPECT_EQ(dw.bias, std::vector<float>(4, 0.0f));

  // HardSwish has no weights, so its state keeps both vectors empty, unlike the depthwise row,
  // which gets a full-length bias of zeros.
  EXPECT_TRUE(net.states()[2].weights.empty());
  EXPECT_TRUE(net.states()[2].bias.empty());

  // TransposedConv keeps [Cout][kh][kw][Cin].
  const fx::OpState& up = net.states()[3];
  ASSERT_EQ(up.weights.size(), 2u * 2 * 2 * 4);
  for (size_t i = 0; i < up.weights.size(); ++i) {
    EXPECT_EQ(bitsOf(up.weights[i]), bitsOf(referenceHalf(m.weights[m.ops[3].weightOffset + i])));
  }
  ASSERT_EQ(up.bias.size(), 2u);
}

TEST(Network, ReloadingLeavesNothingOfTheFirstModel) {
  std::mt19937 rng(12);
  const ModelBuilder first = weightedModel(rng);
  ModelBuilder second;
  const int32_t a = second.tensor(2, 2, 1);
  const int32_t b = second.tensor(2, 2, 1);
  second.add(makeOp(OpKind::Sigmoid, a, b));
  second.output = b;

  fx::Network net;
  ASSERT_TRUE(net.load(first.desc()));
  // Filling the input and running leaves data in the first model's buffers; without it, the zero
  // checks after the second load would prove little.
  std::fill(net.buffer(0), net.buffer(0) + net.bufferSize(0), 1.0f);
  net.run();
  ASSERT_TRUE(net.load(second.desc()));

  ASSERT_EQ(net.shapes().size(), 2u);
  ASSERT_EQ(net.states().size(), 1u);
  EXPECT_TRUE(sameRow(net.states()[0].desc, second.ops[0]));
  EXPECT_TRUE(net.states()[0].weights.empty());
  for (int32_t t = 0; t < 2; ++t) {
    EXPECT_TRUE(sameShape(net.shapes()[t], second.tensors[t]));
    ASSERT_EQ(net.bufferSize(t), 4u);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(bitsOf(net.buffer(t)[k]), 0u);
  }
  // The first model had five tensors, so index 2 was valid before the reload and must no longer
  // be.
  EXPECT_EQ(net.buffer(2), nullptr);
  EXPECT_EQ(net.outputIndex(), 1);
}

TEST(Network, RunsDependOnlyOnInputAndWeights) {
  std::mt19937 rng(13);
  ModelBuilder m = weightedModel(rng);
  // Extend with a residual Add, a channel gate and a Sigmoid.
  const int32_t t5 = m.tensor(6, 6, 2);
  const int32_t t6 = m.tensor(1, 1, 2);
  const int32_t t7 = m.tensor(6, 6, 2);
  const int32_t t8 = m.tensor(6, 6, 2);
  // Both operands are tensor 4, the output of the base model, so this row doubles it.
  fx::OpDesc residual = makeOp(OpKind::Add, 4, t5);
  residual.in1 = 4;
  m.add(residual);
  m.add(makeOp(OpKind::GlobalAveragePool, t5, t6));
  // The gate is 1x1x2 against a 6x6x2 operand, so one factor per channel is applied to the whole
  // plane.
  fx::OpDesc gate = makeOp(OpKind::Mul, t5, t7);
  gate.in1 = t6;
  m.add(gate);
  m.add(makeOp(OpKind::Sigmoid, t7, t8));
  m.output = t8;

  fx::Network net;
  ASSERT_TRUE(net.load(m.desc()));
  float* in = net.buffer(net.inputIndex());
  for (size_t i = 0; i < net.bufferSize(net.inputIndex()); ++i) in[i] = fx::test::randomValue(rng);
  net.run();
  const size_t n = net.bufferSize(net.outputIndex());
  // Copied out because the second run writes to the same buffer.
  const std::vector<float> first(net.buffer(net.outputIndex()), net.buffer(net.outputIndex()) + n);
  // Scribble over every buffer but the input: the next run must overwrite
  // all of them.
  for (int32_t t = 1; t < static_cast<int32_t>(net.shapes().size()); ++t) {
    // Starts at tensor 1 because tensor 0 is the input, which no row rewrites. If a kernel added
    // to its old output or skipped an element, the 99s would show up in the second result.
    std::fill(net.buffer(t), net.buffer(t) + net.bufferSize(t), 99.0f);
  }
  net.run();
  const float* second = net.buffer(net.outputIndex());
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(bitsOf(second[i]), bitsOf(first[i])) << i;
  // The output is not trivially constant.
  EXPECT_NE(bitsOf(first[0]), bitsOf(first[n - 1]));
}

// `output2` is the stored index and `expectedOutput2` what the network must report; the first
// output is tensor 2 in all cases.
struct OutputCase {
  int32_t outputCount;
  int32_t output2;
  int32_t expectedOutput2;
};

TEST(Network, SecondOutputIsTheFirstUnlessTwoOrMoreOutputs) {
  const OutputCase cases[] = {
      {1, -1, 2},  // single output: the first one again
      {1, 1, 2},   // a stored second index is ignored with one output
      {2, 1, 1},
      {3, 0, 0},  // "two or more"
  };
  for (const OutputCase& c : cases) {
    ModelBuilder m;
    // Three tensors make the indices 0 to 2 valid, so the second indices used with two or more
    // outputs name real tensors.
    for (int i = 0; i < 3; ++i) m.tensor(1, 1, 2);
    m.add(makeOp(OpKind::Relu, 0, 1));
    m.add(makeOp(OpKind::Relu, 1, 2));
    m.output = 2;
    m.output2 = c.output2;
    m.outputCount = c.outputCount;
    fx::Network net;
    ASSERT_TRUE(net.load(m.desc()));
    EXPECT_EQ(net.inputIndex(), 0);
    EXPECT_EQ(net.outputIndex(), 2);
    EXPECT_EQ(net.output2Index(), c.expectedOutput2) << "outputCount " << c.outputCount;
  }
}

TEST(Network, RowsOfUnknownKindArePassedOver) {
  ModelBuilder m;
  const int32_t in = m.tensor(1, 1, 3);
  const int32_t mid = m.tensor(1, 1, 3);
  const int32_t out = m.tensor(1, 1, 3);
  const int32_t untouched = m.tensor(1, 1, 3);
  m.add(makeOp(OpKind::Relu, in, mid));
  // Loading must succeed despite these indices, so operands are not checked for a kind the engine
  // does not know.
  m.add(makeOp(static_cast<OpKind>(0), 99, -5));  // indices that name no tensor
  m.add(makeOp(static_cast<OpKind>(17), in, untouched));
  m.add(makeOp(static_cast<OpKind>(-1), -1, untouched));
  m.add(makeOp(OpKind::Relu6, mid, out));
  m.output = out;

  fx::Network net;
  ASSERT_TRUE(net.load(m.desc()));
  // Unknown rows still get a state, which keeps state i in step with row i of the description.
  EXPECT_EQ(net.states().size(), 5u);
  const float values[] = {-1.0f, 2.0f, 9.0f};
  std::copy(values, values + 3, net.buffer(in));
  net.run();
  // Relu turns -1, 2, 9 into 0, 2, 9, and Relu6 then caps the last at 6, so the rows on either
  // side of the unknown ones both ran.
  EXPECT_EQ(std::vector<float>(net.buffer(out), net.buffer(out) + 3), (std::vector<float>{0.0f, 2.0f, 6.0f}));
  // Two unknown rows name this tensor as their output, yet it must keep the zeros from loading.
  EXPECT_EQ(std::vector<float>(net.buffer(untouched), net.buffer(untouched) + 3), std::vector<float>(3, 0.0f));
}

TEST(Network, DescriptionWithoutOperationsLoadsEmpty) {
  ModelBuilder m;
  m.tensor(2, 2, 2);
  fx::Network net;
  EXPECT_TRUE(net.load(m.desc()));
  // Loading succeeds and allocates the 2 * 2 * 2 = 8 floats, but with no operations the network
  // does not count as loaded. A true result from `load` therefore does not imply `loaded()`.
  EXPECT_FALSE(net.loaded());
  EXPECT_EQ(net.bufferSize(0), 8u);
  net.run();
}

}  // namespace
