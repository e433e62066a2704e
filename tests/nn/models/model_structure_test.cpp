// Structure of the built-in model tables: counts, operation kinds, weight
// slices, shapes and the graph landmarks the callers rely on. Expected values
// are those of the published graphs, written out by hand.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "nn/models/models.h"

namespace {

using fx::ModelDesc;
using fx::OpDesc;
using fx::OpKind;
using fx::TensorDesc;

struct KindCount {
  OpKind kind;
  int count;
};

// One row of expected values drives the four parameterized tests below. `input`, `outputShape` and
// `output2Shape` are full n, h, w, c shapes, while `output` and `output2` are tensor indices, not
// operation indices.
struct ModelFacts {
  const char* name;
  const ModelDesc* desc;
  int tensors;
  int ops;
  int weights;
  int subnormals;
  TensorDesc input;
  int output;
  TensorDesc outputShape;
  int output2;  // -1 for one output
  TensorDesc output2Shape;
  // Compared as a whole map, so the counts must add up to `ops` and a kind the graph does not use
  // must have no entry, not an entry of 0.
  std::map<OpKind, int> kinds;
};

// The counts add up to 136, the `ops` value of both segmentation rows. Defined ahead of `kModels`
// because the rows copy it during static initialization, which follows definition order within a
// file.
const std::map<OpKind, int> kSegmentationKinds = {
    {OpKind::Conv, 43},    {OpKind::DepthwiseConv, 11}, {OpKind::HardSwish, 11}, {OpKind::Relu, 22},
    {OpKind::Sigmoid, 11}, {OpKind::Add, 14},           {OpKind::Mul, 10},       {OpKind::GlobalAveragePool, 10},
    {OpKind::Resize, 3},   {OpKind::TransposedConv, 1},
};

// Adds up to 90, the `ops` value of the face row.
const std::map<OpKind, int> kFaceKinds = {
    {OpKind::Conv, 21},   {OpKind::DepthwiseConv, 16}, {OpKind::Relu, 17},   {OpKind::Add, 16},
    {OpKind::MaxPool, 3}, {OpKind::Pad, 11},           {OpKind::Reshape, 4}, {OpKind::Concat, 2},
};

// Operation i writes tensor i + 1, so a model has one tensor more than operations and its last
// tensor carries the index `ops`: 136 and 90 here. The face model's first output is that last
// tensor, its second the one before it. The segmentation rows differ from each other in the
// heights and the subnormal count.
const ModelFacts kModels[] = {
    {"segmentationSquare",
     &fx::models::segmentationSquare,
     137,
     136,
     106401,
     42,
     {1, 256, 256, 3},
     136,
     {1, 256, 256, 1},
     -1,
     {},
     kSegmentationKinds},
    {"segmentationWide",
     &fx::models::segmentationWide,
     137,
     136,
     106401,
     33,
     {1, 144, 256, 3},
     136,
     {1, 144, 256, 1},
     -1,
     {},
     kSegmentationKinds},
    {"faceDetection",
     &fx::models::faceDetection,
     91,
     90,
     101390,
     191,
     {1, 128, 128, 3},
     90,
     {1, 1, 896, 16},
     89,
     {1, 1, 896, 1},
     kFaceKinds},
};

bool sameShape(const TensorDesc& a, const TensorDesc& b) {
  return a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c;
}

// Gives n, h, w, c joined by "x", such as 1x256x256x3, for the failure messages.
std::string shapeText(const TensorDesc& t) {
  return std::to_string(t.n) + "x" + std::to_string(t.h) + "x" + std::to_string(t.w) + "x" + std::to_string(t.c);
}

// The kinds that own a slice of the weight array. The tiling test skips the others, so a new kind
// with weights has to be added here or the offsets after it stop matching.
bool weighted(OpKind kind) {
  return kind == OpKind::Conv || kind == OpKind::DepthwiseConv || kind == OpKind::TransposedConv;
}

// Test names and failure messages show the model's name, not its bytes.
void PrintTo(const ModelFacts& f, std::ostream* os) {
  *os << f.name;
}

class BuiltInModel : public ::testing::TestWithParam<ModelFacts> {};

TEST_P(BuiltInModel, CountsInputAndOutputs) {
  const ModelFacts& f = GetParam();
  const ModelDesc& d = *f.desc;
  EXPECT_EQ(d.tensorCount, f.tensors);
  EXPECT_EQ(d.opCount, f.ops);
  EXPECT_EQ(d.weightCount, f.weights);
  // The indices are asserted, not just expected, because the next line uses them to index the
  // tensor table.
  ASSERT_EQ(d.input, 0);
  EXPECT_TRUE(sameShape(d.tensors[d.input], f.input)) << shapeText(d.tensors[d.input]);
  ASSERT_EQ(d.output, f.output);
  EXPECT_TRUE(sameShape(d.tensors[d.output], f.outputShape)) << shapeText(d.tensors[d.output]);
  EXPECT_EQ(d.output2, f.output2);
  // The row stores no output count; it follows from `output2`, where a negative value means one
  // output.
  EXPECT_EQ(d.outputCount, f.output2 < 0 ? 1 : 2);
  if (f.output2 >= 0) {
    EXPECT_TRUE(sameShape(d.tensors[d.output2], f.output2Shape)) << shapeText(d.tensors[d.output2]);
  }
}

TEST_P(BuiltInModel, OperationCountsByKind) {
  const ModelDesc& d = *GetParam().desc;
  std::map<OpKind, int> counts;
  for (int i = 0; i < d.opCount; ++i) {
    // Indexing creates a missing entry at 0 before the increment, so the map ends up with just the
    // kinds that occur, as the expected one does.
    ++counts[d.ops[i].kind];
  }
  EXPECT_EQ(counts, GetParam().kinds);
}

// Together these checks make the table runnable from front to back in one pass: an operand is
// either the model input or the result of an earlier row.
TEST_P(BuiltInModel, OperationsWriteTheNextTensorAndReadEarlierOnes) {
  const ModelDesc& d = *GetParam().desc;
  for (int i = 0; i < d.opCount; ++i) {
    const OpDesc& op = d.ops[i];
    // Tensor 0 is the input, so row 0 writes tensor 1, and no tensor after the input has two
    // writers.
    EXPECT_EQ(op.out, i + 1) << "operation " << i;
    // The upper bound is i because row i itself writes i + 1; row 0 can read nothing but tensor 0.
    EXPECT_TRUE(op.in0 >= 0 && op.in0 <= i) << "operation " << i;
    // These three kinds take a second operand. For the rest the field must hold -1, so a stale
    // index cannot pass unnoticed.
    const bool twoInputs = op.kind == OpKind::Add || op.kind == OpKind::Mul || op.kind == OpKind::Concat;
    if (twoInputs) {
      EXPECT_TRUE(op.in1 >= 0 && op.in1 <= i) << "operation " << i;
    } else {
      EXPECT_EQ(op.in1, -1) << "operation " << i;
    }
    EXPECT_EQ(op.activation, 0) << "no fused activation in these graphs, operation " << i;
  }
}

TEST_P(BuiltInModel, WeightSlicesTileTheArrayInOperationOrder) {
  const ModelDesc& d = *GetParam().desc;
  // Running position in the weight array. Each weighted row must start exactly here, which rules
  // out gaps, overlaps and slices stored out of order.
  int32_t next = 0;
  for (int i = 0; i < d.opCount; ++i) {
    const OpDesc& op = d.ops[i];
    if (!weighted(op.kind)) {
      continue;
    }
    const int32_t cout = d.tensors[op.out].c;
    // A depthwise filter sees a single input channel, so its slice has no input factor. For
    // example, a 3x3 Conv from 3 to 16 channels takes 3 * 3 * 16 * 3 = 432 weights and then 16
    // biases, moving `next` by 448; a 3x3 DepthwiseConv on 16 channels takes 144 and 16.
    const int32_t cin = op.kind == OpKind::DepthwiseConv ? 1 : d.tensors[op.in0].c;
    // Stops at the first mismatch, since the offsets after it would be measured from a wrong
    // position.
    ASSERT_EQ(op.weightOffset, next) << "operation " << i;
    next += op.kernelH * op.kernelW * cout * cin;
    ASSERT_EQ(op.biasOffset, next) << "operation " << i;
    next += cout;
  }
  // The last slice must end where the array ends, leaving no unused tail.
  EXPECT_EQ(next, d.weightCount);
}

TEST_P(BuiltInModel, SubnormalWeightCount) {
  const ModelDesc& d = *GetParam().desc;
  int subnormals = 0;
  int nonFinite = 0;
  for (int i = 0; i < d.weightCount; ++i) {
    // The weights are IEEE half floats: a sign bit, 5 exponent bits, then 10 fraction bits. 0x0001
    // has exponent 0 and a nonzero fraction, so it counts as subnormal; 0x8000 is negative zero
    // and does not.
    const uint16_t exponent = (d.weights[i] >> 10) & 0x1F;
    const uint16_t fraction = d.weights[i] & 0x3FF;
    subnormals += exponent == 0 && fraction != 0;
    // Exponent 31 marks infinities and NaNs, such as 0x7C00, and the tables must hold none.
    nonFinite += exponent == 31;
  }
  EXPECT_EQ(subnormals, GetParam().subnormals);
  EXPECT_EQ(nonFinite, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, BuiltInModel, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The two segmentation variants share their operation list (the window
// fields of the global pools aside, which the engine ignores) and differ in
// tensor heights only: 144 rows where the square model has 256, and so on down
// the scales (1x1 gate tensors stay 1x1).
TEST(SegmentationModels, SameGraphDifferentHeights) {
  const ModelDesc& sq = fx::models::segmentationSquare;
  const ModelDesc& wide = fx::models::segmentationWide;
  // Asserted because the loop below indexes both tables with one counter.
  ASSERT_EQ(sq.opCount, wide.opCount);
  for (int i = 0; i < sq.opCount; ++i) {
    OpDesc a = sq.ops[i];
    OpDesc b = wide.ops[i];
    if (a.kind == OpKind::GlobalAveragePool) {
      // `a` and `b` are copies, so clearing the ignored window fields leaves the model tables as
      // they are.
      a.strideX = a.strideY = a.padding = a.kernelH = a.kernelW = 0;
      b.strideX = b.strideY = b.padding = b.kernelH = b.kernelW = 0;
    }
    // Packing the row into an array compares it in one step, and a failure prints both rows in
    // full.
    const std::array<int32_t, 12> fa = {static_cast<int32_t>(a.kind),
                                        a.in0,
                                        a.in1,
                                        a.out,
                                        a.strideX,
                                        a.strideY,
                                        a.padding,
                                        a.activation,
                                        a.weightOffset,
                                        a.biasOffset,
                                        a.kernelH,
                                        a.kernelW};
    const std::array<int32_t, 12> fb = {static_cast<int32_t>(b.kind),
                                        b.in0,
                                        b.in1,
                                        b.out,
                                        b.strideX,
                                        b.strideY,
                                        b.padding,
                                        b.activation,
                                        b.weightOffset,
                                        b.biasOffset,
                                        b.kernelH,
                                        b.kernelW};
    EXPECT_EQ(fa, fb) << "operation " << i;
  }
  ASSERT_EQ(sq.tensorCount, wide.tensorCount);
  for (int i = 0; i < sq.tensorCount; ++i) {
    const TensorDesc& a = sq.tensors[i];
    const TensorDesc& b = wide.tensors[i];
    EXPECT_EQ(a.w, b.w) << "tensor " << i;
    EXPECT_EQ(a.c, b.c) << "tensor " << i;
    if (a.h == 1) {
      EXPECT_EQ(b.h, 1) << "tensor " << i;
    } else {
      // Cross-multiplied to keep the check exact in integers: 128 rows in the square model need 72
      // in the wide one, as 72 * 256 = 128 * 144 = 18432.
      EXPECT_EQ(b.h * 256, a.h * 144) << "tensor " << i;
    }
  }
}

// Landmarks of the segmentation graph: the scale of each stage's result, the
// skip connections of the decoder and the output head.
TEST(SegmentationModels, StageResultsAndSkips) {
  const ModelDesc& d = fx::models::segmentationSquare;
  // Indexed by tensor, whereas the checks further down index operations; tensor 136 is the result
  // of operation 135.
  const struct {
    int tensor;
    TensorDesc shape;
  } stages[] = {
      {2, {1, 128, 128, 16}}, {13, {1, 64, 64, 16}},    {18, {1, 32, 32, 24}},   {24, {1, 32, 32, 24}},
      {35, {1, 16, 16, 32}},  {83, {1, 16, 16, 32}},    {89, {1, 16, 16, 128}},  {104, {1, 32, 32, 24}},
      {119, {1, 64, 64, 16}}, {134, {1, 128, 128, 16}}, {136, {1, 256, 256, 1}},
  };
  for (const auto& s : stages) {
    EXPECT_TRUE(sameShape(d.tensors[s.tensor], s.shape))
        << "tensor " << s.tensor << " is " << shapeText(d.tensors[s.tensor]);
  }
  // Decoder skips: Add of the skip tensor and the resized, projected path.
  EXPECT_EQ(d.ops[91].kind, OpKind::Add);
  // The skip tensors 24, 13 and 2 have the same shapes as stage results 104, 119 and 134, going
  // from 32x32 up to 128x128.
  EXPECT_EQ(d.ops[91].in0, 24);
  EXPECT_EQ(d.ops[106].in0, 13);
  EXPECT_EQ(d.ops[121].in0, 2);
  // Each of these sits two rows before the matching skip row: 89 before 91, 104 before 106, 119
  // before 121.
  for (int op : {89, 104, 119}) {
    EXPECT_EQ(d.ops[op].kind, OpKind::Resize);
    EXPECT_FALSE(fx::resizeAlignCorners(d.ops[op])) << "align corners off";
    EXPECT_TRUE(fx::resizeHalfPixel(d.ops[op])) << "half-pixel centres on";
    EXPECT_FALSE(fx::resizeNearest(d.ops[op])) << "bilinear";
  }
  // With a 2x2 kernel at stride 2 the windows neither overlap nor leave gaps, so 128 rows become
  // (128 - 1) * 2 + 2 = 256.
  const OpDesc& up = d.ops[134];
  EXPECT_EQ(up.kind, OpKind::TransposedConv);
  EXPECT_EQ(up.strideX, 2);
  EXPECT_EQ(up.strideY, 2);
  EXPECT_EQ(up.kernelH, 2);
  EXPECT_EQ(up.kernelW, 2);
  EXPECT_EQ(d.ops[135].kind, OpKind::Sigmoid);
}

// The face head: 1x1 convolutions give the 16x16 grid two anchors and the
// 8x8 grid six, reshaped to one row per anchor and joined end to end.
TEST(FaceDetectionModel, HeadLayout) {
  const ModelDesc& d = fx::models::faceDetection;
  // `op` is an operation index and `in` a tensor index; the result is tensor `op` + 1. The grids
  // hold 16 * 16 * 2 = 512 and 8 * 8 * 6 = 384 anchors, 896 in total. The first two rows give one
  // value per anchor, the last two 16, as 32 / 2 = 96 / 6 = 16.
  const struct {
    int op;
    int in;
    TensorDesc out;
  } heads[] = {
      {80, 58, {1, 16, 16, 2}},
      {81, 80, {1, 8, 8, 6}},
      {82, 58, {1, 16, 16, 32}},
      {83, 80, {1, 8, 8, 96}},
  };
  for (const auto& h : heads) {
    EXPECT_EQ(d.ops[h.op].kind, OpKind::Conv) << "operation " << h.op;
    EXPECT_EQ(d.ops[h.op].in0, h.in) << "operation " << h.op;
    EXPECT_TRUE(sameShape(d.tensors[h.op + 1], h.out)) << "operation " << h.op;
  }
  EXPECT_TRUE(sameShape(d.tensors[58], TensorDesc{1, 16, 16, 88}));
  EXPECT_TRUE(sameShape(d.tensors[80], TensorDesc{1, 8, 8, 96}));
  for (int op = 84; op < 88; ++op) {
    EXPECT_EQ(d.ops[op].kind, OpKind::Reshape);
    // Reshape 84 reads tensor 81, the result of convolution 80, and so on in order up to 87, which
    // reads tensor 84.
    EXPECT_EQ(d.ops[op].in0, op - 3);
  }
  // Joins the one-value rows, 512 then 384, into tensor 89, the model's second output. The order
  // matters: the 16x16 grid's rows come first, and the join below must use the same order for row
  // k to mean the same anchor in both outputs.
  EXPECT_EQ(d.ops[88].kind, OpKind::Concat);
  EXPECT_EQ(d.ops[88].in0, 85);
  EXPECT_EQ(d.ops[88].in1, 86);
  EXPECT_EQ(fx::concatAxis(d.ops[88]), 1);
  // Joins the 16-value rows into tensor 90, the first output.
  EXPECT_EQ(d.ops[89].kind, OpKind::Concat);
  EXPECT_EQ(d.ops[89].in0, 87);
  EXPECT_EQ(d.ops[89].in1, 88);
  EXPECT_EQ(fx::concatAxis(d.ops[89]), 1);
}

}  // namespace
