// A run allocates nothing: the global allocation functions of this test
// binary count the calls made while a run is in progress.

#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "nn/model_builder.h"
#include "nn/network.h"
#include "tests/support/allocation_counter.h"

namespace {

using fx::OpKind;
using fx::test::makeOp;
using fx::test::ModelBuilder;

// One operation of each of the sixteen kinds.
ModelBuilder everyKind() {
  // A fixed seed gives the same weights on each run.
  std::mt19937 rng(31);
  ModelBuilder m;
  const int32_t t0 = m.tensor(8, 8, 3);
  const int32_t t1 = m.tensor(4, 4, 8);
  fx::OpDesc conv = makeOp(OpKind::Conv, t0, t1);
  conv.strideX = conv.strideY = 2;
  conv.kernelH = conv.kernelW = 3;
  // 8 output channels times a 3x3 kernel times 3 input channels makes 216 weights.
  conv.weightOffset = m.addRandom(8 * 3 * 3 * 3, rng);
  conv.biasOffset = m.addRandom(8, rng);
  m.add(conv);
  const int32_t t2 = m.tensor(4, 4, 8);
  fx::OpDesc dw = makeOp(OpKind::DepthwiseConv, t1, t2);
  dw.strideX = dw.strideY = 1;
  dw.kernelH = dw.kernelW = 3;
  dw.weightOffset = m.addRandom(3 * 3 * 8, rng);
  dw.biasOffset = -1;
  m.add(dw);
  // Each activation reads the tensor the one before it wrote. The loop creates four tensors, which
  // is why the names go on at t7.
  int32_t prev = t2;
  for (OpKind kind : {OpKind::HardSwish, OpKind::Relu, OpKind::Relu6, OpKind::Sigmoid}) {
    const int32_t t = m.tensor(4, 4, 8);
    m.add(makeOp(kind, prev, t));
    prev = t;
  }
  const int32_t t7 = m.tensor(1, 1, 8);
  m.add(makeOp(OpKind::GlobalAveragePool, prev, t7));
  const int32_t t8 = m.tensor(4, 4, 8);
  // The second operand is 1x1x8 against 4x4x8, one value per channel.
  fx::OpDesc gate = makeOp(OpKind::Mul, prev, t8);
  gate.in1 = t7;
  m.add(gate);
  const int32_t t9 = m.tensor(4, 4, 8);
  fx::OpDesc sum = makeOp(OpKind::Add, t8, t9);
  // t2 was written several rows earlier, so its contents must survive until this row.
  sum.in1 = t2;
  m.add(sum);
  const int32_t t10 = m.tensor(2, 2, 8);
  const int32_t t11 = m.tensor(2, 2, 8);
  // Both pools read t9 and start separate branches: t10 leads to the Resize, t11 to the Pad.
  for (auto [kind, out] : {std::pair{OpKind::AveragePool, t10}, std::pair{OpKind::MaxPool, t11}}) {
    fx::OpDesc pool = makeOp(kind, t9, out);
    pool.strideX = pool.strideY = pool.kernelH = pool.kernelW = 2;
    m.add(pool);
  }
  const int32_t t12 = m.tensor(4, 4, 8);
  fx::OpDesc up = makeOp(OpKind::Resize, t10, t12);
  up.strideY = 1;
  m.add(up);
  const int32_t t13 = m.tensor(2, 2, 10);
  fx::OpDesc pad = makeOp(OpKind::Pad, t11, t13);
  // This row adds no weights; with both fields at 1 the output has 8 + 1 + 1 = 10 channels.
  pad.weightOffset = pad.biasOffset = 1;
  m.add(pad);
  // A reshape keeps the number of values: 2 * 2 * 10 = 40.
  const int32_t t14 = m.tensor(1, 40, 1);
  m.add(makeOp(OpKind::Reshape, t13, t14));
  const int32_t t15 = m.tensor(1, 80, 1);
  fx::OpDesc join = makeOp(OpKind::Concat, t14, t15);
  // The same tensor is joined to itself, giving 40 + 40 = 80 values.
  join.in1 = t14;
  join.strideX = 1;
  m.add(join);
  const int32_t t16 = m.tensor(8, 8, 2);
  fx::OpDesc tc = makeOp(OpKind::TransposedConv, t12, t16);
  tc.strideX = tc.strideY = tc.kernelH = tc.kernelW = 2;
  tc.weightOffset = m.addRandom(2 * 2 * 2 * 8, rng);
  tc.biasOffset = m.addRandom(2, rng);
  m.add(tc);
  // The two branches end in different tensors, and both are declared as outputs.
  m.output = t16;
  m.output2 = t15;
  m.outputCount = 2;
  return m;
}

TEST(NetworkRun, AllocatesNothingInAnyKernelVariant) {
  const ModelBuilder m = everyKind();
  fx::Network net;
  ASSERT_TRUE(net.load(m.desc()));
  // Sixteen states for sixteen rows; with fewer, some kind would go unmeasured.
  ASSERT_EQ(net.states().size(), 16u);
  // Loading and filling the input happen before counting starts, so only the run itself is
  // measured.
  std::fill(net.buffer(0), net.buffer(0) + net.bufferSize(0), 0.25f);
  for (fx::KernelPath path : fx::kKernelPaths) {
    fx::test::beginCountingAllocations();
    net.run(path);
    EXPECT_EQ(fx::test::endCountingAllocations(), 0) << "kernel path " << static_cast<int>(path);
  }
  // The counter does see allocations.
  fx::test::beginCountingAllocations();
  // Construction and load are counted together. The result is kept in a local and checked after
  // counting ends, so that the assertions' own allocations cannot add to the number.
  fx::Network other;
  const bool reloaded = other.load(m.desc());
  const long allocations = fx::test::endCountingAllocations();
  EXPECT_TRUE(reloaded);
  EXPECT_GT(allocations, 0);
}

}  // namespace
