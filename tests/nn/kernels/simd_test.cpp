// The vectorised kernel variants against the scalar definitions, bit for bit,
// on random shapes and data: channel counts on both sides of the vector widths
// (1-3, 4, 5, 8, 9, 15-17, 31-33, 47-49 and wider, never only multiples of
// four), every stride, window size, padding mode and fused activation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "nn/model_builder.h"
#include "nn/network.h"

namespace {

using fx::OpKind;
using fx::test::bitsOf;
using fx::test::makeOp;
using fx::test::ModelBuilder;

constexpr int kChannelCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40, 47, 48, 49, 56, 64};

int pick(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

int channels(std::mt19937& rng) {
  return kChannelCounts[rng() % (sizeof kChannelCounts / sizeof kChannelCounts[0])];
}

int windowedSize(int in, int stride, int kernel, int padding) {
  return padding == 0 ? (in + stride - 1) / stride : (in - kernel) / stride + 1;
}

// One weighted or windowed operation with random geometry; rows wide enough
// for the vectorised kernels' blocks of interior pixels and their edges.
ModelBuilder randomWindowed(OpKind kind, std::mt19937& rng) {
  ModelBuilder m;
  const int kh = pick(rng, 1, 5);
  const int kw = pick(rng, 1, 5);
  const int padding = pick(rng, 0, 1);
  const int h = pick(rng, kh, 11);
  const int w = pick(rng, kw, 17);  // wide enough for runs of interior pixels
  const int sy = pick(rng, 1, 3);
  const int sx = pick(rng, 1, 3);
  const int cin = channels(rng);
  const int cout = kind == OpKind::Conv ? channels(rng) : cin;
  const int32_t in = m.tensor(h, w, cin);
  const int32_t out = m.tensor(windowedSize(h, sy, kh, padding), windowedSize(w, sx, kw, padding), cout);
  fx::OpDesc op = makeOp(kind, in, out);
  op.kernelH = kh;
  op.kernelW = kw;
  op.strideY = sy;
  op.strideX = sx;
  op.padding = padding;
  op.activation = pick(rng, 0, 3);
  const int taps = kh * kw * cout * (kind == OpKind::DepthwiseConv ? 1 : cin);
  op.weightOffset = m.addRandom(static_cast<size_t>(taps), rng);
  op.biasOffset = pick(rng, 0, 3) == 0 ? -1 : m.addRandom(static_cast<size_t>(cout), rng);
  m.add(op);
  m.output = out;
  return m;
}

// Pointwise convolution over enough pixels for whole and partial pixel blocks.
ModelBuilder randomPointwise(std::mt19937& rng) {
  ModelBuilder m;
  const int h = pick(rng, 1, 7);
  const int w = pick(rng, 1, 9);
  const int cin = channels(rng);
  const int cout = channels(rng);
  const int32_t in = m.tensor(h, w, cin);
  const int32_t out = m.tensor(h, w, cout);
  fx::OpDesc op = makeOp(OpKind::Conv, in, out);
  op.kernelH = op.kernelW = op.strideX = op.strideY = 1;
  op.padding = pick(rng, 0, 1);
  op.activation = pick(rng, 0, 2);
  op.weightOffset = m.addRandom(static_cast<size_t>(cin) * cout, rng);
  op.biasOffset = m.addRandom(static_cast<size_t>(cout), rng);
  m.add(op);
  m.output = out;
  return m;
}

// Small weight sets take the vectorised kernel's lane-per-weight-row path;
// large ones (many output channels) its per-dot-product path.
ModelBuilder randomTransposed(std::mt19937& rng, bool large) {
  ModelBuilder m;
  const int kh = pick(rng, 1, 4), kw = pick(rng, 1, 4);
  const int sy = pick(rng, 1, 3), sx = pick(rng, 1, 3);
  const int h = pick(rng, 1, 6), w = pick(rng, 1, 9);
  const int cin = channels(rng), cout = large ? pick(rng, 20, 40) : pick(rng, 1, 5);
  const int32_t in = m.tensor(h, w, cin);
  const int32_t out = m.tensor((h - 1) * sy + kh, (w - 1) * sx + kw, cout);
  fx::OpDesc op = makeOp(OpKind::TransposedConv, in, out);
  op.kernelH = kh;
  op.kernelW = kw;
  op.strideY = sy;
  op.strideX = sx;
  op.weightOffset = m.addRandom(static_cast<size_t>(kh) * kw * cin * cout, rng);
  op.biasOffset = m.addRandom(static_cast<size_t>(cout), rng);
  m.add(op);
  m.output = out;
  return m;
}

// Element-wise activations over 1..70 values (whole vectors plus tails).
ModelBuilder randomElementwise(OpKind kind, std::mt19937& rng) {
  ModelBuilder m;
  const int h = pick(rng, 1, 5), w = pick(rng, 1, 2), c = channels(rng);
  const int32_t in = m.tensor(h, w, c);
  const int32_t out = m.tensor(h, w, c);
  m.add(makeOp(kind, in, out));
  m.output = out;
  return m;
}

// Add or Mul: each operand the output's shape or one value per channel.
ModelBuilder randomBinary(OpKind kind, std::mt19937& rng) {
  ModelBuilder m;
  const int h = pick(rng, 1, 5), w = pick(rng, 1, 7), c = channels(rng);
  const int operandKind = pick(rng, 0, 2);  // both full, first per channel, second per channel
  const int32_t a = operandKind == 1 ? m.tensor(1, 1, c) : m.tensor(h, w, c);
  const int32_t b = operandKind == 2 ? m.tensor(1, 1, c) : m.tensor(h, w, c);
  const int32_t out = m.tensor(h, w, c);
  fx::OpDesc op = makeOp(kind, a, out);
  op.in1 = b;
  op.activation = pick(rng, 0, 3);
  m.add(op);
  m.input = a;
  m.output = out;
  return m;
}

// Some with more channels than one pass of sums takes (128 with AVX-512).
ModelBuilder randomGlobalAveragePool(std::mt19937& rng) {
  ModelBuilder m;
  const int h = pick(rng, 1, 9), w = pick(rng, 1, 9), c = channels(rng) + (rng() % 3 == 0 ? 128 : 0);
  const int32_t in = m.tensor(h, w, c);
  const int32_t out = m.tensor(1, 1, c);
  m.add(makeOp(OpKind::GlobalAveragePool, in, out));
  m.output = out;
  return m;
}

// MaxPool with random window, stride and padding mode, activation after.
ModelBuilder randomMaxPool(std::mt19937& rng) {
  ModelBuilder m;
  const int kh = pick(rng, 1, 4), kw = pick(rng, 1, 4);
  const int padding = pick(rng, 0, 1);
  const int h = pick(rng, kh, 9), w = pick(rng, kw, 9);
  const int sy = pick(rng, 1, 3), sx = pick(rng, 1, 3);
  const int c = channels(rng);
  const int32_t in = m.tensor(h, w, c);
  const int32_t out = m.tensor(windowedSize(h, sy, kh, padding), windowedSize(w, sx, kw, padding), c);
  fx::OpDesc op = makeOp(OpKind::MaxPool, in, out);
  op.kernelH = kh;
  op.kernelW = kw;
  op.strideY = sy;
  op.strideX = sx;
  op.padding = padding;
  op.activation = pick(rng, 0, 2);
  m.add(op);
  m.output = out;
  return m;
}

ModelBuilder randomBilinear(std::mt19937& rng) {
  ModelBuilder m;
  const int c = channels(rng);
  const int32_t in = m.tensor(pick(rng, 1, 9), pick(rng, 1, 9), c);
  const int32_t out = m.tensor(pick(rng, 1, 19), pick(rng, 1, 19), c);
  fx::OpDesc op = makeOp(OpKind::Resize, in, out);
  op.strideX = pick(rng, 0, 1);  // align corners
  op.strideY = pick(rng, 0, 1);  // half-pixel centres
  m.add(op);
  m.output = out;
  return m;
}

struct RandomCase {
  const char* name;
  ModelBuilder (*make)(std::mt19937& rng);
};

const RandomCase kRandomCases[] = {
    {"Conv", [](std::mt19937& rng) { return randomWindowed(OpKind::Conv, rng); }},
    {"PointwiseConv", randomPointwise},
    {"DepthwiseConv", [](std::mt19937& rng) { return randomWindowed(OpKind::DepthwiseConv, rng); }},
    {"TransposedConv", [](std::mt19937& rng) { return randomTransposed(rng, false); }},
    {"TransposedConvManyChannels", [](std::mt19937& rng) { return randomTransposed(rng, true); }},
    {"HardSwish", [](std::mt19937& rng) { return randomElementwise(OpKind::HardSwish, rng); }},
    {"Relu", [](std::mt19937& rng) { return randomElementwise(OpKind::Relu, rng); }},
    {"Relu6", [](std::mt19937& rng) { return randomElementwise(OpKind::Relu6, rng); }},
    {"Sigmoid", [](std::mt19937& rng) { return randomElementwise(OpKind::Sigmoid, rng); }},
    {"Add", [](std::mt19937& rng) { return randomBinary(OpKind::Add, rng); }},
    {"Mul", [](std::mt19937& rng) { return randomBinary(OpKind::Mul, rng); }},
    {"GlobalAveragePool", randomGlobalAveragePool},
    {"BilinearResize", randomBilinear},
    {"MaxPool", randomMaxPool},
};

class VectorisedKernels : public ::testing::TestWithParam<RandomCase> {};

TEST_P(VectorisedKernels, EqualScalarKernelsBitForBit) {
  std::mt19937 rng(20261213);
  int compared = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const ModelBuilder model = GetParam().make(rng);
    fx::Network net;
    ASSERT_TRUE(net.load(model.desc())) << "trial " << trial;
    float* in = net.buffer(net.inputIndex());
    // Values of both signs and wide range so that the activations' clamps
    // and the rounding of every sum are exercised.
    for (size_t i = 0; i < net.bufferSize(net.inputIndex()); ++i) {
      in[i] = fx::test::randomValue(rng) * (rng() % 4 == 0 ? 8.0f : 1.0f);
    }
    const size_t n = net.bufferSize(net.outputIndex());
    // The second operand of Add and Mul is not the model input: random too.
    for (const fx::OpDesc& op : model.ops) {
      if (op.in1 >= 0 && op.in1 != net.inputIndex()) {
        float* b = net.buffer(op.in1);
        for (size_t i = 0; i < net.bufferSize(op.in1); ++i) b[i] = fx::test::randomValue(rng);
      }
    }
    net.run(fx::KernelPath::Scalar);
    const std::vector<float> scalar(net.buffer(net.outputIndex()), net.buffer(net.outputIndex()) + n);
    for (fx::KernelPath path : fx::kKernelPaths) {
      if (path == fx::KernelPath::Scalar || !fx::kernelPathSupported(path)) continue;
      std::fill(net.buffer(net.outputIndex()), net.buffer(net.outputIndex()) + n, -7.0f);
      net.run(path);
      const float* vec = net.buffer(net.outputIndex());
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bitsOf(vec[i]), bitsOf(scalar[i]))
            << "trial " << trial << " path " << static_cast<int>(path) << " element " << i << " of " << n;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 0) << "no vectorised kernel variant on this CPU";
}

INSTANTIATE_TEST_SUITE_P(Kernels, VectorisedKernels, ::testing::ValuesIn(kRandomCases),
                         [](const ::testing::TestParamInfo<RandomCase>& info) { return info.param.name; });

// Sigmoid over its whole range in vector-sized runs: a dense sweep across
// [-120, 120] (through the region where exp(-x) overflows float and where it
// vanishes next to 1), the values around the overflow edge bit by bit, and
// infinities, NaN and signed zeros.
TEST(VectorisedSigmoid, EqualsScalarOverTheWholeRange) {
  std::vector<float> values;
  for (float x = -120.0f; x <= 120.0f; x += 0.0137f) values.push_back(x);
  float edge = -88.8f;
  for (int i = 0; i < 4096; ++i, edge = std::nextafter(edge, 0.0f)) values.push_back(edge);
  for (float special : {INFINITY, -INFINITY, NAN, 0.0f, -0.0f, 1e-40f, -1e-40f, 3.4e38f, -3.4e38f}) {
    values.push_back(special);
  }
  ModelBuilder m;
  const int32_t in = m.tensor(1, 1, static_cast<int32_t>(values.size()));
  const int32_t out = m.tensor(1, 1, static_cast<int32_t>(values.size()));
  m.add(makeOp(OpKind::Sigmoid, in, out));
  m.output = out;
  fx::Network net;
  ASSERT_TRUE(net.load(m.desc()));
  std::copy(values.begin(), values.end(), net.buffer(in));
  net.run(fx::KernelPath::Scalar);
  const std::vector<float> scalar(net.buffer(out), net.buffer(out) + values.size());
  for (fx::KernelPath path : fx::kKernelPaths) {
    if (path == fx::KernelPath::Scalar || !fx::kernelPathSupported(path)) continue;
    std::fill(net.buffer(out), net.buffer(out) + values.size(), -7.0f);
    net.run(path);
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(bitsOf(net.buffer(out)[i]), bitsOf(scalar[i]))
          << "x = " << values[i] << " path " << static_cast<int>(path);
    }
  }
}

// MaxPool over taps that tie or do not compare: NaN (never taken, so a window
// of NaNs keeps the empty maximum -1e30), zeros of both signs (the first of
// equal taps is kept), infinities and -1e30 itself, with every activation.
TEST(VectorisedMaxPool, EqualsScalarOnNaNsZerosAndInfinities) {
  const float specials[] = {NAN, -NAN, 0.0f, -0.0f, INFINITY, -INFINITY, -1e30f, 1.0f, -1.0f};
  std::mt19937 rng(7);
  for (int32_t activation = 0; activation <= 2; ++activation) {
    ModelBuilder m;
    const int32_t c = 37;  // two whole vectors and a partial one
    const int32_t in = m.tensor(6, 6, c);
    const int32_t out = m.tensor(3, 3, c);
    fx::OpDesc op = makeOp(OpKind::MaxPool, in, out);
    op.kernelH = op.kernelW = 3;
    op.strideY = op.strideX = 2;
    op.activation = activation;
    m.add(op);
    m.output = out;
    fx::Network net;
    ASSERT_TRUE(net.load(m.desc()));
    const size_t n = net.bufferSize(out);
    for (int trial = 0; trial < 20; ++trial) {
      float* x = net.buffer(in);
      // Mostly NaNs and zeros in some trials, so that whole windows of them occur.
      const size_t kinds = trial % 2 == 0 ? 4 : sizeof specials / sizeof specials[0];
      for (size_t i = 0; i < net.bufferSize(in); ++i) x[i] = specials[rng() % kinds];
      net.run(fx::KernelPath::Scalar);
      const std::vector<float> scalar(net.buffer(out), net.buffer(out) + n);
      for (fx::KernelPath path : fx::kKernelPaths) {
        if (path == fx::KernelPath::Scalar || !fx::kernelPathSupported(path)) continue;
        std::fill(net.buffer(out), net.buffer(out) + n, -7.0f);
        net.run(path);
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(bitsOf(net.buffer(out)[i]), bitsOf(scalar[i]))
              << "activation " << activation << " trial " << trial << " element " << i << " path "
              << static_cast<int>(path);
        }
      }
    }
  }
}

}  // namespace
