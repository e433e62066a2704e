// Hand-made one- or two-operation networks, one per group of edge cases of
// the layer kernels. Each fixture carries its expected output, computed by
// hand or by a naive reference loop (reference.h), and runs through
// fx::Network with every kernel variant the CPU supports; every variant must
// produce exactly the expected bits (or, where a case is defined only up to
// float rounding, agree with it within a tolerance and with each other bit
// for bit).

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../reference.h"
#include "nn/kernels/kernels.h"
#include "nn/model_builder.h"
#include "nn/network.h"

namespace {

using fx::OpKind;
using fx::test::bitsOf;
using fx::test::makeOp;
using fx::test::ModelBuilder;
using fx::test::Shape;
using fx::test::Window;

struct Expectation {
  int32_t tensor;
  std::vector<float> values;
  float tolerance = 0.0f;  // 0: bit for bit
};

struct Fixture {
  ModelBuilder model;
  std::vector<std::pair<int32_t, std::vector<float>>> inputs;  // written before the run
  std::vector<Expectation> expected;
};

std::vector<float> randomValues(size_t n, std::mt19937& rng) {
  std::vector<float> v(n);
  for (float& x : v) x = fx::test::randomValue(rng);
  return v;
}

std::vector<float> iota(size_t n, float start = 1.0f) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
  return v;
}

// A single weighted convolution with random input, weights and bias.
Fixture convFixture(Shape is, Shape os, Window win, int activation, bool withBias, uint32_t seed) {
  std::mt19937 rng(seed);
  Fixture f;
  ModelBuilder& m = f.model;
  const int32_t in = m.tensor(is.h, is.w, is.c);
  const int32_t out = m.tensor(os.h, os.w, os.c);
  const int32_t w = m.addRandom(static_cast<size_t>(os.c) * win.kh * win.kw * is.c, rng);
  const int32_t b = withBias ? m.addRandom(static_cast<size_t>(os.c), rng) : -1;
  fx::OpDesc op = makeOp(OpKind::Conv, in, out);
  op.strideX = win.strideX;
  op.strideY = win.strideY;
  op.kernelH = win.kh;
  op.kernelW = win.kw;
  op.activation = activation;
  op.weightOffset = w;
  op.biasOffset = b;
  // Same-size padding unless the window is unpadded.
  op.padding = (win.padTop == 0 && win.padLeft == 0 && win.kh == 1 && win.kw == 1) ? 1 : 0;
  m.add(op);
  m.output = out;
  const std::vector<float> input = randomValues(static_cast<size_t>(is.h) * is.w * is.c, rng);
  f.inputs.push_back({in, input});
  f.expected.push_back({out, fx::test::referenceConv(input, is, os, m.weights.data() + w,
                                                     withBias ? m.weights.data() + b : nullptr, win, activation)});
  return f;
}

// 8x8 -> 4x4 with a 3x3 window: the total padding is 1, so nothing is padded
// at the top or left and the last output row reads input rows 6 and 7 only.
Fixture convStride2SamePadTop0() {
  return convFixture({8, 8, 3}, {4, 4, 5}, {3, 3, 2, 2, 0, 0}, 0, true, 1);
}

// 8x8 -> 4x4 with a 5x5 window: total padding 3, one row/column in front.
Fixture conv5x5Stride2PadTop1() {
  return convFixture({8, 8, 3}, {4, 4, 6}, {5, 5, 2, 2, 1, 1}, 2, true, 2);
}

// The pointwise fast path must equal the general window formula.
Fixture pointwiseEqualsGeneral() {
  return convFixture({3, 5, 7}, {3, 5, 9}, {1, 1, 1, 1, 0, 0}, 1, true, 3);
}

// biasOffset -1: the accumulators start at zero.
Fixture convWithoutBias() {
  return convFixture({5, 4, 2}, {3, 2, 3}, {3, 3, 2, 2, 1, 0}, 0, false, 4);
}

// 6x6, 5x5 window, stride 1, same size: padTop = padLeft = 2.
Fixture depthwise5x5Pad2() {
  std::mt19937 rng(5);
  Fixture f;
  ModelBuilder& m = f.model;
  const Shape s{6, 6, 6};
  const int32_t in = m.tensor(s.h, s.w, s.c);
  const int32_t out = m.tensor(s.h, s.w, s.c);
  const int32_t w = m.addRandom(25 * s.c, rng);
  const int32_t b = m.addRandom(s.c, rng);
  fx::OpDesc op = makeOp(OpKind::DepthwiseConv, in, out);
  op.strideX = op.strideY = 1;
  op.kernelH = op.kernelW = 5;
  op.weightOffset = w;
  op.biasOffset = b;
  m.add(op);
  const std::vector<float> input = randomValues(static_cast<size_t>(s.h) * s.w * s.c, rng);
  f.inputs.push_back({in, input});
  f.expected.push_back({out, fx::test::referenceDepthwise(input, s, s, m.weights.data() + w, m.weights.data() + b,
                                                          {5, 5, 1, 1, 2, 2}, 0)});
  return f;
}

// 3x3 of 1..9, 2x2 window, stride 2, same size: the windows of the last row
// and column hang half outside and divide by the taps inside only.
Fixture averagePoolInsideTaps() {
  Fixture f;
  ModelBuilder& m = f.model;
  const int32_t in = m.tensor(3, 3, 1);
  const int32_t out = m.tensor(2, 2, 1);
  fx::OpDesc op = makeOp(OpKind::AveragePool, in, out);
  op.strideX = op.strideY = 2;
  op.kernelH = op.kernelW = 2;
  m.add(op);
  f.inputs.push_back({in, iota(9)});
  f.expected.push_back({out, {(1 + 2 + 4 + 5) / 4.0f, (3 + 6) / 2.0f, (7 + 8) / 2.0f, 9.0f}});
  return f;
}

// 4x4, 2x2 stride 2: each output is the largest of its four taps; with ReLU
// fused, negative maxima become 0.
Fixture maxPoolWithRelu() {
  Fixture f;
  ModelBuilder& m = f.model;
  const int32_t in = m.tensor(4, 4, 1);
  const int32_t out = m.tensor(2, 2, 1);
  fx::OpDesc op = makeOp(OpKind::MaxPool, in, out);
  op.strideX = op.strideY = 2;
  op.kernelH = op.kernelW = 2;
  op.activation = 1;
  m.add(op);
  f.inputs.push_back({in, {-5, -3, 1, 2, -4, -9, 8, 0, -1, -2, -7, -6, -3, -8, -6, -7}});
  f.expected.push_back({out, {0.0f, 8.0f, 0.0f, 0.0f}});
  return f;
}

// One row, 16 -> 32 columns, half-pixel centres: column 0 samples -0.25 and
// returns column 0's value, column 31 samples 15.25 and returns column 15's.
Fixture bilinearHalfPixel16To32() {
  Fixture f;
  ModelBuilder& m = f.model;
  const int c = 5;
  const int32_t in = m.tensor(1, 16, c);
  const int32_t out = m.tensor(1, 32, c);
  fx::OpDesc op = makeOp(OpKind::Resize, in, out);
  op.strideY = 1;  // half-pixel centres
  m.add(op);
  std::vector<float> input(16 * c);
  for (int x = 0; x < 16; ++x) {
    for (int k = 0; k < c; ++k) input[x * c + k] = static_cast<float>(x * x) + 0.25f * k;
  }
  f.inputs.push_back({in, input});
  std::vector<float> expected(32 * c);
  for (int ox = 0; ox < 32; ++ox) {
    const double fx = (ox + 0.5) * 0.5 - 0.5;
    const int x0 = std::max(0, static_cast<int>(std::floor(fx)));
    const int x1 = std::min(15, static_cast<int>(std::ceil(fx)));
    const double dx = fx - x0;
    for (int k = 0; k < c; ++k) {
      expected[ox * c + k] = static_cast<float>(input[x0 * c + k] * (1.0 - dx) + input[x1 * c + k] * dx);
    }
  }
  // The edge columns are the edge values themselves.
  for (int k = 0; k < c; ++k) {
    EXPECT_EQ(expected[k], input[k]);
    EXPECT_EQ(expected[31 * c + k], input[15 * c + k]);
  }
  f.expected.push_back({out, expected, 1e-5f});
  return f;
}

// 7 -> 14 nearest neighbour: output index o reads floor(o / 2); 13 reads 6.
Fixture nearestResize7To14() {
  Fixture f;
  ModelBuilder& m = f.model;
  const int c = 3;
  const int32_t in = m.tensor(7, 7, c);
  const int32_t out = m.tensor(14, 14, c);
  fx::OpDesc op = makeOp(OpKind::Resize, in, out);
  op.padding = 1;
  m.add(op);
  const std::vector<float> input = iota(7 * 7 * c);
  f.inputs.push_back({in, input});
  std::vector<float> expected(14 * 14 * c);
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 14; ++x) {
      for (int k = 0; k < c; ++k) expected[(y * 14 + x) * c + k] = input[((y / 2) * 7 + x / 2) * c + k];
    }
  }
  f.expected.push_back({out, expected});
  return f;
}

// A 1x1xC operand is broadcast over all pixels, one value per channel.
Fixture addBroadcastsChannelVector() {
  std::mt19937 rng(6);
  Fixture f;
  ModelBuilder& m = f.model;
  const int c = 6;
  const int32_t in = m.tensor(4, 4, c);
  const int32_t vec = m.tensor(1, 1, c);
  const int32_t sum = m.tensor(4, 4, c);
  const int32_t product = m.tensor(4, 4, c);
  fx::OpDesc addOp = makeOp(OpKind::Add, in, sum);
  addOp.in1 = vec;
  m.add(addOp);
  fx::OpDesc mulOp = makeOp(OpKind::Mul, vec, product);  // vector first
  mulOp.in1 = in;
  mulOp.activation = 1;
  m.add(mulOp);
  const std::vector<float> input = randomValues(16 * c, rng);
  const std::vector<float> k = {0, 1, 2, 3, 4, -5};
  f.inputs.push_back({in, input});
  f.inputs.push_back({vec, k});
  std::vector<float> sums(16 * c), products(16 * c);
  for (int i = 0; i < 16 * c; ++i) {
    sums[i] = input[i] + k[i % c];
    const float p = k[i % c] * input[i];
    products[i] = p > 0 ? p : 0.0f;
  }
  f.expected.push_back({sum, sums});
  f.expected.push_back({product, products});
  return f;
}

// 2x2 window, stride 2: every output pixel receives exactly one tap, from
// input pixel (oy / 2, ox / 2) and kernel position (oy % 2, ox % 2).
Fixture transposedConvOneTapPerOutput() {
  std::mt19937 rng(7);
  Fixture f;
  ModelBuilder& m = f.model;
  const int cin = 3, cout = 2;
  const int32_t in = m.tensor(4, 4, cin);
  const int32_t out = m.tensor(8, 8, cout);
  const int32_t w = m.addRandom(cout * 2 * 2 * cin, rng);
  const int32_t b = m.addRandom(cout, rng);
  fx::OpDesc op = makeOp(OpKind::TransposedConv, in, out);
  op.strideX = op.strideY = 2;
  op.kernelH = op.kernelW = 2;
  op.padding = 1;
  op.weightOffset = w;
  op.biasOffset = b;
  m.add(op);
  const std::vector<float> input = randomValues(16 * cin, rng);
  f.inputs.push_back({in, input});
  std::vector<float> expected(64 * cout);
  for (int oy = 0; oy < 8; ++oy) {
    for (int ox = 0; ox < 8; ++ox) {
      for (int co = 0; co < cout; ++co) {
        float d = 0.0f;
        for (int ci = 0; ci < cin; ++ci) {
          d += input[((oy / 2) * 4 + ox / 2) * cin + ci] *
               fx::test::referenceHalf(m.weights[w + ((co * 2 + oy % 2) * 2 + ox % 2) * cin + ci]);
        }
        expected[(oy * 8 + ox) * cout + co] = fx::test::referenceHalf(m.weights[b + co]) + d;
      }
    }
  }
  f.expected.push_back({out, expected});
  return f;
}

// 3x3 window, stride 2: neighbouring taps overlap and add up in input order.
Fixture transposedConvOverlapping() {
  std::mt19937 rng(8);
  Fixture f;
  ModelBuilder& m = f.model;
  const Shape is{3, 3, 6}, os{7, 7, 3};
  const int32_t in = m.tensor(is.h, is.w, is.c);
  const int32_t out = m.tensor(os.h, os.w, os.c);
  const int32_t w = m.addRandom(os.c * 9 * is.c, rng);
  const int32_t b = m.addRandom(os.c, rng);
  fx::OpDesc op = makeOp(OpKind::TransposedConv, in, out);
  op.strideX = op.strideY = 2;
  op.kernelH = op.kernelW = 3;
  op.weightOffset = w;
  op.biasOffset = b;
  m.add(op);
  const std::vector<float> input = randomValues(static_cast<size_t>(is.h) * is.w * is.c, rng);
  f.inputs.push_back({in, input});
  f.expected.push_back(
      {out, fx::test::referenceTransposedConv(input, is, os, m.weights.data() + w, m.weights.data() + b, 3, 3, 2, 2)});
  return f;
}

// A single element-wise operation on a hand-written input.
Fixture unary(OpKind kind, std::vector<float> input, std::vector<float> expected) {
  Fixture f;
  ModelBuilder& m = f.model;
  const int32_t n = static_cast<int32_t>(input.size());
  const int32_t in = m.tensor(1, 1, n);
  const int32_t out = m.tensor(1, 1, n);
  m.add(makeOp(kind, in, out));
  f.inputs.push_back({in, std::move(input)});
  f.expected.push_back({out, std::move(expected)});
  return f;
}

// e^100 overflows float32, so -100 gives exactly 0; +100 gives exactly 1.
Fixture sigmoidSaturates() {
  return unary(OpKind::Sigmoid, {-100.0f, 100.0f, 0.0f}, {0.0f, 1.0f, 0.5f});
}

// -3 and -4 give -0.0 (x times a clamped 0); 1/6 is multiplied as 0x3E2AAAAB.
Fixture hardSwishExact() {
  return unary(OpKind::HardSwish, {-3.0f, 3.0f, 1.0f, -1.0f, -4.0f}, {-0.0f, 3.0f, 0.6666667f, -0.33333334f, -0.0f});
}

Fixture reluOfNaN() {
  return unary(OpKind::Relu, {NAN, -1.0f, 7.0f, -0.0f, 3.0f}, {0.0f, 0.0f, 7.0f, 0.0f, 3.0f});
}

Fixture relu6OfNaN() {
  return unary(OpKind::Relu6, {NAN, -1.0f, 7.0f, -0.0f, 3.0f}, {NAN, 0.0f, 6.0f, -0.0f, 3.0f});
}

// Axis 1 joins the element sequences end to end, the first operand first.
Fixture concatFlat512Plus384() {
  Fixture f;
  ModelBuilder& m = f.model;
  const int32_t a = m.tensor(1, 512, 1);
  const int32_t b = m.tensor(1, 384, 1);
  const int32_t out = m.tensor(1, 896, 1);
  fx::OpDesc op = makeOp(OpKind::Concat, a, out);
  op.in1 = b;
  op.strideX = 1;
  m.add(op);
  const std::vector<float> first = iota(512, 1.0f);
  const std::vector<float> second = iota(384, -1000.0f);
  f.inputs.push_back({a, first});
  f.inputs.push_back({b, second});
  std::vector<float> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  f.expected.push_back({out, expected});
  return f;
}

// Axis 3 joins per pixel: the first operand's channels, then the second's.
Fixture concatChannels() {
  Fixture f;
  ModelBuilder& m = f.model;
  const int32_t a = m.tensor(2, 3, 2);
  const int32_t b = m.tensor(2, 3, 3);
  const int32_t out = m.tensor(2, 3, 5);
  fx::OpDesc op = makeOp(OpKind::Concat, a, out);
  op.in1 = b;
  op.strideX = 3;
  m.add(op);
  f.inputs.push_back({a, iota(12, 100.0f)});
  f.inputs.push_back({b, iota(18, 200.0f)});
  std::vector<float> expected;
  for (int p = 0; p < 6; ++p) {
    for (int k = 0; k < 2; ++k) expected.push_back(100.0f + p * 2 + k);
    for (int k = 0; k < 3; ++k) expected.push_back(200.0f + p * 3 + k);
  }
  f.expected.push_back({out, expected});
  return f;
}

// The mean over a 1x1 input is the input; the window fields (here the values
// one model table stores) are ignored.
Fixture globalAveragePoolOf1x1() {
  Fixture f;
  ModelBuilder& m = f.model;
  const int32_t in = m.tensor(1, 1, 6);
  const int32_t out = m.tensor(1, 1, 6);
  fx::OpDesc op = makeOp(OpKind::GlobalAveragePool, in, out);
  op.strideX = op.strideY = op.kernelH = op.kernelW = 64;
  op.padding = 1;
  m.add(op);
  const std::vector<float> input = {1.5f, -2.0f, 0.0f, 3.25f, -0.0f, 1e-3f};
  f.inputs.push_back({in, input});
  f.expected.push_back({out, {1.5f, -2.0f, 0.0f, 3.25f, 0.0f, 1e-3f}});  // 0 + -0 = +0
  return f;
}

// 3x3 pixels of 5 channels: channel sums in pixel order, divided by 9.
Fixture globalAveragePoolMean() {
  std::mt19937 rng(9);
  Fixture f;
  ModelBuilder& m = f.model;
  const int c = 5;
  const int32_t in = m.tensor(3, 3, c);
  const int32_t out = m.tensor(1, 1, c);
  m.add(makeOp(OpKind::GlobalAveragePool, in, out));
  const std::vector<float> input = randomValues(9 * c, rng);
  f.inputs.push_back({in, input});
  std::vector<float> expected(c);
  for (int k = 0; k < c; ++k) {
    float s = 0.0f;
    for (int p = 0; p < 9; ++p) s += input[p * c + k];
    expected[k] = s / 9.0f;
  }
  f.expected.push_back({out, expected});
  return f;
}

// 2x2x2 padded with one row above, one column right, two channels in front
// and one behind -> 3x3x5.
Fixture padChannelsInFront() {
  Fixture f;
  ModelBuilder& m = f.model;
  const int32_t in = m.tensor(2, 2, 2);
  const int32_t out = m.tensor(3, 3, 5);
  fx::OpDesc op = makeOp(OpKind::Pad, in, out);
  op.strideX = 1;       // rows above
  op.strideY = 0;       // rows below
  op.padding = 0;       // columns left
  op.activation = 1;    // columns right
  op.weightOffset = 2;  // channels in front
  op.biasOffset = 1;    // channels behind
  m.add(op);
  f.inputs.push_back({in, {1, 2, 3, 4, 5, 6, 7, 8}});
  // One row of output pixels per line.
  // clang-format off
  f.expected.push_back({out, {0, 0, 0, 0, 0,  0, 0, 0, 0, 0,  0, 0, 0, 0, 0,
                              0, 0, 1, 2, 0,  0, 0, 3, 4, 0,  0, 0, 0, 0, 0,
                              0, 0, 5, 6, 0,  0, 0, 7, 8, 0,  0, 0, 0, 0, 0}});
  // clang-format on
  return f;
}

struct EdgeCase {
  const char* name;
  Fixture (*make)();
};

const EdgeCase kEdgeCases[] = {
    {"ConvStride2SamePadTop0", convStride2SamePadTop0},
    {"Conv5x5Stride2PadTop1", conv5x5Stride2PadTop1},
    {"PointwiseEqualsGeneral", pointwiseEqualsGeneral},
    {"ConvWithoutBias", convWithoutBias},
    {"Depthwise5x5Pad2", depthwise5x5Pad2},
    {"AveragePoolInsideTaps", averagePoolInsideTaps},
    {"MaxPoolWithRelu", maxPoolWithRelu},
    {"BilinearHalfPixel16To32", bilinearHalfPixel16To32},
    {"NearestResize7To14", nearestResize7To14},
    {"AddMulBroadcastChannelVector", addBroadcastsChannelVector},
    {"TransposedConvOneTapPerOutput", transposedConvOneTapPerOutput},
    {"TransposedConvOverlapping", transposedConvOverlapping},
    {"SigmoidSaturates", sigmoidSaturates},
    {"HardSwishExact", hardSwishExact},
    {"ReluOfNaN", reluOfNaN},
    {"Relu6OfNaN", relu6OfNaN},
    {"ConcatFlat512Plus384", concatFlat512Plus384},
    {"ConcatChannels", concatChannels},
    {"GlobalAveragePoolOf1x1", globalAveragePoolOf1x1},
    {"GlobalAveragePoolMean", globalAveragePoolMean},
    {"PadChannelsInFront", padChannelsInFront},
};

class KernelEdgeCase : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(KernelEdgeCase, EveryKernelVariantGivesTheExpectedValues) {
  const Fixture f = GetParam().make();
  fx::Network net;
  // The expected values may sit in tensors other than the outputs.
  ASSERT_TRUE(net.load(f.model.desc(), fx::TensorStorage::OnePerTensor));
  std::vector<std::vector<float>> scalarResults;
  for (fx::KernelPath path : fx::kKernelPaths) {
    if (!fx::kernelPathSupported(path)) continue;
    SCOPED_TRACE("kernel path " + std::to_string(static_cast<int>(path)));
    for (const auto& [tensor, values] : f.inputs) {
      ASSERT_EQ(net.bufferSize(tensor), values.size());
      std::copy(values.begin(), values.end(), net.buffer(tensor));
    }
    net.run(path);
    for (size_t e = 0; e < f.expected.size(); ++e) {
      const Expectation& want = f.expected[e];
      ASSERT_EQ(net.bufferSize(want.tensor), want.values.size());
      const float* got = net.buffer(want.tensor);
      std::vector<float> result(got, got + want.values.size());
      for (size_t i = 0; i < want.values.size(); ++i) {
        if (want.tolerance > 0.0f) {
          EXPECT_NEAR(result[i], want.values[i], want.tolerance * std::fabs(want.values[i]) + 1e-6f)
              << "tensor " << want.tensor << " element " << i;
        } else {
          EXPECT_EQ(bitsOf(result[i]), bitsOf(want.values[i]))
              << "tensor " << want.tensor << " element " << i << ": " << result[i] << " instead of " << want.values[i];
        }
      }
      // Whatever the tolerance, the variants agree bit for bit.
      if (path == fx::KernelPath::Scalar) {
        scalarResults.push_back(result);
      } else {
        for (size_t i = 0; i < result.size(); ++i) {
          EXPECT_EQ(bitsOf(result[i]), bitsOf(scalarResults[e][i])) << "element " << i;
        }
      }
      // Clear the outputs so that the next variant must write them again.
      std::fill(net.buffer(want.tensor), net.buffer(want.tensor) + want.values.size(), 12345.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelEdgeCase, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

// Cases no valid network description can reach, run on the kernels directly.

// An output window lying wholly outside the input keeps -1e30 (0xF149F2CA);
// a fused ReLU or ReLU6 turns it into 0.
TEST(KernelDirect, MaxPoolWindowWithoutTapsGivesMinusOneE30) {
  const std::vector<float> in = {1.0f, 2.0f, 3.0f, 4.0f};  // 2x2x1
  for (int activation : {0, 1, 2}) {
    std::vector<float> out(4, 7.0f);  // 2x2x1
    fx::OpDesc op = makeOp(OpKind::MaxPool, 0, 1);
    op.kernelH = op.kernelW = 1;
    op.strideX = op.strideY = 2;
    op.padding = 1;  // unpadded: windows at rows/columns 0 and 2
    op.activation = activation;
    fx::kernels::KernelArgs args{};
    args.op = &op;
    args.in0 = {in.data(), 2, 2, 1};
    args.out = {out.data(), 2, 2, 1};
    fx::kernels::maxPool(args);
    const float empty = activation == 0 ? -1e30f : 0.0f;
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(bitsOf(out[1]), bitsOf(empty));
    EXPECT_EQ(bitsOf(out[2]), bitsOf(empty));
    EXPECT_EQ(bitsOf(out[3]), bitsOf(empty));
  }
  EXPECT_EQ(bitsOf(-1e30f), 0xF149F2CAu);
}

// Reshape copies the smaller of the two element counts and nothing more.
TEST(KernelDirect, ReshapeCopiesTheSmallerCount) {
  const std::vector<float> six = {1, 2, 3, 4, 5, 6};
  std::vector<float> four(4, -1.0f);
  fx::OpDesc op = makeOp(OpKind::Reshape, 0, 1);
  fx::kernels::KernelArgs args{};
  args.op = &op;
  args.in0 = {six.data(), 1, 2, 3};
  args.out = {four.data(), 2, 2, 1};
  fx::kernels::reshape(args);
  EXPECT_EQ(four, (std::vector<float>{1, 2, 3, 4}));

  std::vector<float> eight(8, -1.0f);
  args.in0 = {four.data(), 2, 2, 1};
  args.out = {eight.data(), 2, 2, 2};
  fx::kernels::reshape(args);
  EXPECT_EQ(eight, (std::vector<float>{1, 2, 3, 4, -1, -1, -1, -1}));
}

}  // namespace
