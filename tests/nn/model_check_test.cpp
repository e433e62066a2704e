// Descriptions that break the format's rules are refused by load, which then
// leaves the network empty. Every table here lives in an exactly sized vector,
// so a check that read past an array would be caught by AddressSanitizer
// (scripts/test-sanitizers.sh).

#include "nn/model_check.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>
#include <string>

#include "nn/model_builder.h"
#include "nn/network.h"

namespace {

using fx::OpKind;
using fx::test::makeOp;
using fx::test::ModelBuilder;

// One operation of most kinds, all shapes consistent.
ModelBuilder validModel() {
  // The seed is fixed, so each call builds the same weights. The rows of kViolations address
  // tensors and operations by the numbers they get here, so inserting one in the middle shifts the
  // indexes those rows rely on.
  std::mt19937 rng(21);
  ModelBuilder m;
  const int32_t t0 = m.tensor(4, 4, 3);
  const int32_t t1 = m.tensor(2, 2, 4);
  const int32_t t2 = m.tensor(2, 2, 4);
  const int32_t t3 = m.tensor(2, 2, 4);
  const int32_t t4 = m.tensor(1, 1, 4);
  const int32_t t5 = m.tensor(2, 2, 4);
  const int32_t t6 = m.tensor(3, 3, 6);
  const int32_t t7 = m.tensor(6, 6, 2);
  const int32_t t8 = m.tensor(1, 72, 1);
  const int32_t t9 = m.tensor(1, 144, 1);
  const int32_t t10 = m.tensor(4, 4, 4);
  const int32_t t11 = m.tensor(2, 2, 4);
  const int32_t t12 = m.tensor(2, 2, 8);
  const int32_t t13 = m.tensor(2, 2, 8);

  // Stride 2 takes 4x4 to 2x2. The weight slice holds 3x3 values for each pair of 4 output and 3
  // input channels, 108 in all, and the bias slice one value per output channel.
  fx::OpDesc conv = makeOp(OpKind::Conv, t0, t1);  // op 0
  conv.strideX = conv.strideY = 2;
  conv.kernelH = conv.kernelW = 3;
  conv.weightOffset = m.addRandom(4 * 3 * 3 * 3, rng);
  conv.biasOffset = m.addRandom(4, rng);
  m.add(conv);
  fx::OpDesc dw = makeOp(OpKind::DepthwiseConv, t1, t2);  // op 1
  dw.strideX = dw.strideY = 1;
  dw.kernelH = dw.kernelW = 3;
  dw.weightOffset = m.addRandom(3 * 3 * 4, rng);
  dw.biasOffset = m.addRandom(4, rng);
  m.add(dw);
  m.add(makeOp(OpKind::Relu, t2, t3));               // op 2
  m.add(makeOp(OpKind::GlobalAveragePool, t3, t4));  // op 3
  // Tensor 4 is 1x1x4, so it supplies one factor per channel for the 2x2 pixels of tensor 3.
  fx::OpDesc gate = makeOp(OpKind::Mul, t3, t5);     // op 4
  gate.in1 = t4;
  m.add(gate);
  // Pad has no weights and reuses four fields, the two offsets among them, as padding amounts. At
  // 1 each they add one row, one column and two channels, taking 2x2x4 to 3x3x6.
  fx::OpDesc pad = makeOp(OpKind::Pad, t5, t6);  // op 5
  pad.strideX = pad.padding = pad.weightOffset = pad.biasOffset = 1;
  m.add(pad);
  // Kernel and stride of 2 take 3x3 to 6x6. These weights and biases are added last, so op 6 owns
  // the end of the weight array, which the violation with a shortened array depends on.
  fx::OpDesc up = makeOp(OpKind::TransposedConv, t6, t7);  // op 6
  up.strideX = up.strideY = 2;
  up.kernelH = up.kernelW = 2;
  up.weightOffset = m.addRandom(2 * 2 * 2 * 6, rng);
  up.biasOffset = m.addRandom(2, rng);
  m.add(up);
  m.add(makeOp(OpKind::Reshape, t7, t8));            // op 7
  // For Concat, strideX selects the form: 1 joins flat lists, here 72 + 72 = 144 values with one
  // tensor as both operands, and 3 in op 11 joins channels, 4 + 4 = 8.
  fx::OpDesc flat = makeOp(OpKind::Concat, t8, t9);  // op 8
  flat.in1 = t8;
  flat.strideX = 1;
  m.add(flat);
  fx::OpDesc nearest = makeOp(OpKind::Resize, t5, t10);  // op 9
  nearest.padding = 1;
  m.add(nearest);
  fx::OpDesc pool = makeOp(OpKind::MaxPool, t10, t11);  // op 10
  pool.strideX = pool.strideY = 2;
  pool.kernelH = pool.kernelW = 2;
  m.add(pool);
  fx::OpDesc join = makeOp(OpKind::Concat, t11, t12);  // op 11
  join.in1 = t5;
  join.strideX = 3;
  m.add(join);
  fx::OpDesc sum = makeOp(OpKind::Add, t12, t13);  // op 12
  sum.in1 = t12;
  m.add(sum);
  // The outputs end the two branches that split at tensor 5, so each operation contributes to one
  // of them.
  m.output = t9;
  m.output2 = t13;
  m.outputCount = 2;
  return m;
}

TEST(ModelCheck, TheBaseModelIsSoundAndRuns) {
  const ModelBuilder m = validModel();
  const fx::ModelFault fault = fx::findModelFault(m.desc());
  // The streamed text is evaluated only when the expectation fails, and then fault.what is not
  // null.
  EXPECT_EQ(fault.what, nullptr) << "op " << fault.op << ": " << fault.what;
  fx::Network net;
  ASSERT_TRUE(net.load(m.desc()));
  std::fill(net.buffer(0), net.buffer(0) + net.bufferSize(0), 0.5f);
  net.run();
}

// One edit that makes validModel() unsound, with the row the check must blame. An edit may upset
// later rows too: a height of 3 for tensor 1 contradicts op 0 and also op 1, and the first of them
// is expected.
struct Violation {
  const char* name;
  int32_t op;  // row at fault, -1 for the tables themselves
  std::function<void(ModelBuilder&)> breakIt;
};

// The total number of weights, 108 + 4 + 36 + 4 + 48 + 2 = 202, not the index of the last one. It
// has to follow the addRandom calls in validModel(), because the slice violations below are placed
// exactly one value past it.
const int32_t kLastWeight = 4 * 3 * 3 * 3 + 4 + 3 * 3 * 4 + 4 + 2 * 2 * 2 * 6 + 2;

// Valid tensor indexes are 0 to 13, so 14 is the first bad one. The slice rows miss by one value:
// op 6's 48 weights moved to offset 155 end at 203, and op 1's 4 biases at 199 do too, against 202
// available. Kernel sides of 2^30 ask for 12 x 2^60 weights, more than a signed 64-bit count
// holds.
const Violation kViolations[] = {
    {"input index past the table", 0, [](ModelBuilder& m) { m.ops[0].in0 = 14; }},
    {"negative input index", 2, [](ModelBuilder& m) { m.ops[2].in0 = -1; }},
    {"output index past the table", 3, [](ModelBuilder& m) { m.ops[3].out = 99; }},
    {"second operand out of range", 4, [](ModelBuilder& m) { m.ops[4].in1 = -1; }},
    {"network input out of range", -1, [](ModelBuilder& m) { m.input = 14; }},
    {"network output out of range", -1, [](ModelBuilder& m) { m.output = -1; }},
    {"second output out of range", -1, [](ModelBuilder& m) { m.output2 = 14; }},
    {"weight slice past the end", 6, [](ModelBuilder& m) { m.ops[6].weightOffset = kLastWeight - 2 * 2 * 2 * 6 + 1; }},
    {"negative weight offset", 0, [](ModelBuilder& m) { m.ops[0].weightOffset = -3; }},
    {"bias slice past the end", 1, [](ModelBuilder& m) { m.ops[1].biasOffset = kLastWeight - 3; }},
    {"weight slice length overflowing", 0, [](ModelBuilder& m) { m.ops[0].kernelH = m.ops[0].kernelW = 1 << 30; }},
    {"weight array shorter than its slices", 6, [](ModelBuilder& m) { m.weights.resize(kLastWeight - 1); }},
    {"conv output size not the window's", 0, [](ModelBuilder& m) { m.tensors[1].h = 3; }},
    {"zero stride", 0, [](ModelBuilder& m) { m.ops[0].strideX = 0; }},
    {"zero kernel size", 1, [](ModelBuilder& m) { m.ops[1].kernelW = 0; }},
    {"depthwise changes the channel count", 1, [](ModelBuilder& m) { m.tensors[2].c = 5; }},
    {"activation changes the shape", 2, [](ModelBuilder& m) { m.ops[2].out = 4; }},
    {"operation writes its own input", 2, [](ModelBuilder& m) { m.ops[2].out = 2; }},
    {"pool output not 1x1", 3, [](ModelBuilder& m) { m.tensors[4].w = 2; }},
    {"operand neither full nor one per channel", 4, [](ModelBuilder& m) { m.ops[4].in1 = 0; }},
    {"negative padding amount", 5, [](ModelBuilder& m) { m.ops[5].strideX = -1; }},
    {"padded size mismatch", 5, [](ModelBuilder& m) { m.ops[5].biasOffset = 2; }},
    {"transposed output size wrong", 6, [](ModelBuilder& m) { m.tensors[7].h = 5; }},
    {"reshape changes the count", 7, [](ModelBuilder& m) { m.tensors[8].w = 71; }},
    {"flat concat count wrong", 8, [](ModelBuilder& m) { m.tensors[9].w = 143; }},
    {"resize changes the channel count", 9, [](ModelBuilder& m) { m.tensors[10].c = 3; }},
    {"max pool output size wrong", 10, [](ModelBuilder& m) { m.tensors[11].w = 3; }},
    {"channel concat channel sum wrong", 11, [](ModelBuilder& m) { m.tensors[12].c = 9; }},
    {"channel concat pixel counts differ", 11, [](ModelBuilder& m) { m.ops[11].in1 = 10; }},
    {"batch other than one", -1, [](ModelBuilder& m) { m.tensors[3].n = 2; }},
    {"negative dimension", -1, [](ModelBuilder& m) { m.tensors[0].h = -4; }},
    {"tensor too large to allocate", -1,
     [](ModelBuilder& m) {
       // 2^33 floats, or 32 GiB, a count that still fits in 64 bits. Op 12 no longer matches its
       // output either, but the expected row is -1, so the table has to be checked before the
       // operations.
       m.tensors[13] = {1, 1 << 15, 1 << 15, 8};
     }},
    // Found by the network fuzzer: 2^66 elements wrapped to 0 in 64 bits.
    {"tensor size overflowing 64 bits", -1,
     [](ModelBuilder& m) {
       m.tensors[13] = {1, 1 << 22, 1 << 22, 1 << 22};
     }},
    {"tensors too large in total", -1,
     [](ModelBuilder& m) {
       // No operation uses the added tensors, so only their sum with the rest of the table can be
       // at fault.
       for (int i = 0; i < 9; ++i) m.tensor(1 << 13, 1 << 12, 1);  // 9 x 2^25 floats
     }},
};

class RefusedDescription : public ::testing::TestWithParam<Violation> {};

// The network first holds a sound model, so the empty state checked afterwards must come from the
// refused load discarding it, not from the network never having been filled.
TEST_P(RefusedDescription, LoadReturnsFalseAndLeavesTheNetworkEmpty) {
  const Violation& v = GetParam();
  ModelBuilder m = validModel();
  v.breakIt(m);
  const fx::ModelFault fault = fx::findModelFault(m.desc());
  ASSERT_NE(fault.what, nullptr);
  EXPECT_EQ(fault.op, v.op) << fault.what;

  fx::Network net;
  ASSERT_TRUE(net.load(validModel().desc()));  // a model to lose
  EXPECT_FALSE(net.load(m.desc()));
  EXPECT_FALSE(net.loaded());
  EXPECT_TRUE(net.shapes().empty());
  EXPECT_EQ(net.buffer(0), nullptr);
  EXPECT_EQ(net.bufferSize(0), 0u);
  // Running an empty network must do nothing and return; a crash here fails the test.
  net.run();
}

INSTANTIATE_TEST_SUITE_P(ModelCheck, RefusedDescription, ::testing::ValuesIn(kViolations),
                         [](const ::testing::TestParamInfo<Violation>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, so two violations must differ in more
                           // than spaces and punctuation. The cast keeps isalnum defined where
                           // char is signed.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// The description is taken afresh from the builder before each edit, so one fault is present at a
// time and cannot hide another.
TEST(ModelCheck, MissingOrNegativeTablesAreRefused) {
  ModelBuilder m = validModel();
  fx::ModelDesc desc = m.desc();
  desc.weights = nullptr;
  EXPECT_NE(fx::findModelFault(desc).what, nullptr);
  desc = m.desc();
  desc.opCount = -1;
  EXPECT_NE(fx::findModelFault(desc).what, nullptr);
  desc = m.desc();
  desc.tensors = nullptr;
  fx::Network net;
  EXPECT_FALSE(net.load(desc));
}

}  // namespace
