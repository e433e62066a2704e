// The analyser on tiny stand-in networks whose mask is the picture's red
// channel, so that a crafted frame is a crafted mask: picture orientation end
// to end, blending across sizes and failed frames, and the refusal to run a
// network that did not load or does not fit.
#include "subject/frame_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "nn/model_builder.h"
#include "tests/subject/test_pictures.h"

namespace fx {
namespace {

// Segmentation stand-in: a 1 x 1 convolution that copies the red channel.
test::ModelBuilder redChannelModel(int32_t height, int32_t width, int32_t stride = 1) {
  test::ModelBuilder m;
  m.input = m.tensor(height, width, 3);
  m.output = m.tensor(height / stride, width / stride, 1);
  OpDesc conv = test::makeOp(OpKind::Conv, m.input, m.output);
  conv.strideX = conv.strideY = stride;
  conv.kernelH = conv.kernelW = 1;
  conv.weightOffset = m.addExact({1.0f, 0.0f, 0.0f});
  conv.biasOffset = -1;
  m.add(conv);
  return m;
}

// A description the engine refuses: its only operation reads a tensor that
// does not exist.
test::ModelBuilder refusedModel() {
  test::ModelBuilder m;
  m.input = m.tensor(4, 4, 3);
  m.output = m.tensor(4, 4, 3);
  m.add(test::makeOp(OpKind::Relu, 7, m.output));
  return m;
}

// An opaque analysis frame, bytes bottom row first, whose red channel (the
// stand-in's mask) is `red` except in a rectangle given in picture rows from
// the top.
std::vector<std::uint8_t> redFrame(int32_t width, int32_t height, std::uint8_t red, int32_t row0 = 0,
                                   int32_t col0 = 0, int32_t rows = 0, int32_t cols = 0,
                                   std::uint8_t inside = 255) {
  std::vector<std::uint8_t> frame(static_cast<size_t>(width) * height * 4, 255);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      const bool in = r >= row0 && r < row0 + rows && c >= col0 && c < col0 + cols;
      frame[(static_cast<size_t>(height - 1 - r) * width + c) * 4] = in ? inside : red;
    }
  }
  return frame;
}

// Segmentation stand-in whose mask is the picture's green channel: tells
// which network made a mask.
test::ModelBuilder greenChannelModel(int32_t height, int32_t width) {
  test::ModelBuilder m;
  m.input = m.tensor(height, width, 3);
  m.output = m.tensor(height, width, 1);
  OpDesc conv = test::makeOp(OpKind::Conv, m.input, m.output);
  conv.strideX = conv.strideY = 1;
  conv.kernelH = conv.kernelW = 1;
  conv.weightOffset = m.addExact({0.0f, 1.0f, 0.0f});
  conv.biasOffset = -1;
  m.add(conv);
  return m;
}

class StandInAnalysis : public ::testing::Test {
 protected:
  test::ModelBuilder wide_ = redChannelModel(144, 256);
  test::ModelBuilder square_ = redChannelModel(256, 256);
  test::ModelBuilder squareGreen_ = greenChannelModel(256, 256);
  ModelDesc squareGreenDesc_ = squareGreen_.desc();
  test::ModelBuilder refused_ = refusedModel();
  ModelDesc wideDesc_ = wide_.desc();
  ModelDesc squareDesc_ = square_.desc();
  ModelDesc refusedDesc_ = refused_.desc();
  // The face network is never needed by these tests unless a case says so.
  AnalysisModels models_{&wideDesc_, &squareDesc_, &refusedDesc_};
};

TEST_F(StandInAnalysis, PersonAtTheTopLeftStaysAtTheTopLeft) {
  FrameAnalyser analyser(models_);
  // 40 rows from the top of the picture, 50 columns from its left edge.
  const std::vector<std::uint8_t> frame = redFrame(256, 144, 0, 0, 0, 40, 50);
  SubjectResult r;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(analyser.analyse(test::capturedFrame(256, 144), frame.data(), frame.size(), r, bytes));
  EXPECT_EQ(r.box[0], 0.0f);
  EXPECT_FLOAT_EQ(r.box[1], 1.0f - 40.0f / 144.0f);
  EXPECT_FLOAT_EQ(r.box[2], 50.0f / 256.0f);
  EXPECT_EQ(r.box[3], 1.0f);
  EXPECT_GT(r.head[1], 0.85f);
  EXPECT_LT(r.head[0], 50.0f / 256.0f);
  // Mask bytes bottom row first: the person is in the last 40 rows.
  ASSERT_EQ(bytes.size(), 256u * 144u);
  for (int32_t row = 0; row < 144; ++row) {
    for (int32_t col = 0; col < 256; ++col) {
      const bool person = row >= 144 - 40 && col < 50;
      ASSERT_EQ(bytes[static_cast<size_t>(row) * 256 + col], person ? 255 : 0) << "row " << row << " col " << col;
    }
  }
}

// Sequences of frames, each a uniform mask value, some failing on purpose.
enum class Fault { None, BeforeAnything, AfterMaskRecord };

struct Step {
  int32_t height;
  std::uint8_t red;  // the uniform mask, times 255
  Fault fault;
  float motion;  // expected when the frame succeeds
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(StandInAnalysis, BlendsOnlyAgainstTheMaskRecordedWithTheSameSize) {
  // Masks of 0 and 1 are taken whole by the blending, so a frame's recorded
  // mask is its own value and a change between them moves by 1.
  const Sequence sequences[] = {
      {"first frames and size changes",
       {{144, 0, Fault::None, 0.0f},
        {144, 255, Fault::None, 1.0f},
        {256, 255, Fault::None, 0.0f},
        {144, 0, Fault::None, 0.0f}}},
      // The failed wide frame recorded its mask: the square frame after it
      // has nothing of its size to blend with.
      {"failure after the mask was recorded, other size",
       {{256, 0, Fault::None, 0.0f}, {144, 255, Fault::AfterMaskRecord, 0.0f}, {256, 255, Fault::None, 0.0f}}},
      {"failure after the mask was recorded, same size",
       {{256, 0, Fault::None, 0.0f}, {256, 255, Fault::AfterMaskRecord, 0.0f}, {256, 255, Fault::None, 0.0f}}},
      // A frame that fails before its network ran leaves the reference alone.
      {"failure before anything",
       {{256, 0, Fault::None, 0.0f}, {256, 255, Fault::BeforeAnything, 0.0f}, {256, 255, Fault::None, 1.0f}}},
  };
  for (const Sequence& seq : sequences) {
    AnalysisFaults faults;
    FrameAnalyser analyser(models_, &faults);
    int step = 0;
    for (const Step& s : seq.steps) {
      SCOPED_TRACE(::testing::Message() << seq.name << ", frame " << step++);
      const std::vector<std::uint8_t> frame = redFrame(256, s.height, s.red);
      SubjectResult r;
      r.coverage = -1.0f;
      std::vector<std::uint8_t> bytes = {7, 7, 7};
      if (s.fault == Fault::None) {
        analyser.analyse(test::capturedFrame(256, s.height), frame.data(), frame.size(), r, bytes);
        EXPECT_NEAR(r.maskMotion, s.motion, 1e-6f);
        ASSERT_EQ(bytes.size(), 256u * s.height);
        continue;
      }
      if (s.fault == Fault::BeforeAnything) faults.failNextFrame = true;
      if (s.fault == Fault::AfterMaskRecord) faults.failAfterMaskRecord = true;
      EXPECT_THROW(analyser.analyse(test::capturedFrame(256, s.height), frame.data(), frame.size(), r, bytes),
                   std::runtime_error);
      EXPECT_EQ(r.coverage, -1.0f);
      EXPECT_EQ(bytes, (std::vector<std::uint8_t>{7, 7, 7}));
    }
  }
}

TEST_F(StandInAnalysis, NetworksThatDidNotLoadOrDoNotFitAreNeverRun) {
  const test::ModelBuilder halfSize = redChannelModel(256, 256, 2);  // output 128 x 128
  const ModelDesc halfSizeDesc = halfSize.desc();
  struct Case {
    const char* name;
    AnalysisModels models;
    int32_t height;
  };
  const Case cases[] = {
      {"refused description", {&wideDesc_, &refusedDesc_, &refusedDesc_}, 256},
      {"output smaller than the picture", {&wideDesc_, &halfSizeDesc, &refusedDesc_}, 256},
      {"picture size no network takes", models_, 200},
  };
  for (const Case& c : cases) {
    FrameAnalyser analyser(c.models);
    const std::vector<std::uint8_t> frame = redFrame(256, c.height, 255);
    SubjectResult r;
    r.coverage = -1.0f;
    std::vector<std::uint8_t> bytes;
    // Twice: a refused load is tried again, and refused again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_THROW(analyser.analyse(test::capturedFrame(256, c.height), frame.data(), frame.size(), r, bytes),
                   std::runtime_error)
          << c.name;
    }
    EXPECT_EQ(r.coverage, -1.0f) << c.name;
    EXPECT_TRUE(bytes.empty()) << c.name;
    // The other network still works.
    const std::vector<std::uint8_t> wide = redFrame(256, 144, 255);
    EXPECT_TRUE(analyser.analyse(test::capturedFrame(256, 144), wide.data(), wide.size(), r, bytes)) << c.name;
  }
}

// A network loaded ahead analyses as one loaded by its first frame; a
// refused one is passed over without throwing and still reported by the
// frame that needs it.
TEST_F(StandInAnalysis, APreloadedNetworkAnalysesAndARefusedOneIsStillReported) {
  FrameAnalyser analyser({&wideDesc_, &refusedDesc_, &refusedDesc_});
  analyser.preload(SegmentationNetwork::Wide);
  EXPECT_NO_THROW(analyser.preload(SegmentationNetwork::Square));
  SubjectResult r;
  std::vector<std::uint8_t> bytes;
  const std::vector<std::uint8_t> wide = redFrame(256, 144, 255);
  EXPECT_TRUE(analyser.analyse(test::capturedFrame(256, 144), wide.data(), wide.size(), r, bytes));
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(256u * 144u, 255));
  const std::vector<std::uint8_t> square = redFrame(256, 256, 255);
  EXPECT_THROW(analyser.analyse(test::capturedFrame(256, 256), square.data(), square.size(), r, bytes),
               std::runtime_error);
}

TEST_F(StandInAnalysis, FaceNetworkRunsOnlyForAPersonWithACrop) {
  // The face description here is refused: any attempt to use it throws.
  FrameAnalyser analyser(models_);
  const size_t crop = kFaceCropSize * kFaceCropSize * 4;
  std::vector<std::uint8_t> empty = redFrame(256, 144, 0);
  empty.resize(empty.size() + crop, 128);
  std::vector<std::uint8_t> person = redFrame(256, 144, 0, 20, 100, 100, 40);
  person.resize(person.size() + crop, 128);
  SubjectResult r;
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(analyser.analyse(test::capturedFrame(256, 144, true), empty.data(), empty.size(), r, bytes));
  EXPECT_FALSE(r.hasFace);
  EXPECT_TRUE(analyser.analyse(test::capturedFrame(256, 144), person.data(), person.size(), r, bytes));
  EXPECT_FALSE(r.hasFace);
  EXPECT_THROW(analyser.analyse(test::capturedFrame(256, 144, true), person.data(), person.size(), r, bytes),
               std::runtime_error);
}

TEST_F(StandInAnalysis, FrameShorterThanItsSizeIsRefused) {
  FrameAnalyser analyser(models_);
  const std::vector<std::uint8_t> frame = redFrame(256, 144, 0, 20, 100, 100, 40);
  SubjectResult r;
  std::vector<std::uint8_t> bytes;
  // Without its crop, and one byte short.
  EXPECT_THROW(analyser.analyse(test::capturedFrame(256, 144, true), frame.data(), frame.size(), r, bytes),
               std::invalid_argument);
  EXPECT_THROW(analyser.analyse(test::capturedFrame(256, 144), frame.data(), frame.size() - 1, r, bytes),
               std::invalid_argument);
  EXPECT_TRUE(bytes.empty());
}

// The second look by the square network: taken only for a wide frame in which
// the wide network (red) finds nobody, and then its mask (green), cut back to
// the picture's rows, is the frame's mask.
TEST_F(StandInAnalysis, SquareNetworkLooksAgainOnlyWhereTheWideOneFindsNobody) {
  const AnalysisModels models{&wideDesc_, &squareGreenDesc_, &refusedDesc_};
  // Green block: rows 20..79 from the top, columns 100..149.
  auto frameWith = [](std::uint8_t red, int32_t redBlock) {
    std::vector<std::uint8_t> frame = redFrame(256, 144, red, 30, 10, redBlock, redBlock);
    for (int32_t r = 0; r < 144; ++r) {
      for (int32_t c = 0; c < 256; ++c) {
        const bool in = r >= 20 && r < 80 && c >= 100 && c < 150;
        frame[(static_cast<size_t>(143 - r) * 256 + c) * 4 + 1] = in ? 255 : 0;
      }
    }
    return frame;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> frame;
    bool secondLook;
    bool person;
    float x0;  // box, when a person
  };
  const Case cases[] = {
      {"wide finds nobody, second look asked: the square mask", frameWith(0, 0), true, true, 100.0f / 256.0f},
      {"wide finds nobody, no second look: nobody", frameWith(0, 0), false, false, 0.0f},
      // 10 x 10 red pixels: more than 1/400 of the frame, the wide network's person.
      {"wide finds somebody: the wide mask", frameWith(0, 10), true, true, 10.0f / 256.0f},
      // 9 x 9: no more than 1/400 of the frame counts as nobody.
      {"wide finds too little: the square mask", frameWith(0, 9), true, true, 9.0f / 256.0f},
  };
  for (const Case& c : cases) {
    FrameAnalyser analyser(models);
    SubjectResult r;
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(analyser.analyse(test::capturedFrame(256, 144, false, FaceRegion{}, c.secondLook), c.frame.data(),
                               c.frame.size(), r, bytes),
              c.person)
        << c.what;
    ASSERT_EQ(bytes.size(), 256u * 144u) << c.what;
    if (!c.person) continue;
    // The wide network's 9 x 9 block is part of nothing in the green mask; the
    // green block is the largest person wherever the green mask is used.
    const bool green = c.x0 != 10.0f / 256.0f;
    EXPECT_FLOAT_EQ(r.box[0], green ? 100.0f / 256.0f : 10.0f / 256.0f) << c.what;
    EXPECT_FLOAT_EQ(r.box[3], green ? 1.0f - 20.0f / 144.0f : 1.0f - 30.0f / 144.0f) << c.what;
    // Mask bytes bottom row first: row 50 from the top is inside the green block.
    EXPECT_EQ(bytes[static_cast<size_t>(143 - 50) * 256 + 120], green ? 255 : 0) << c.what;
  }
}

// A textured block moving over a still textured background, its mask (red) an
// uncertain value that the blending takes only in part: the previous mask is
// moved along the block's motion before blending, so the mask has no trail
// where the block was and no dent where it has just arrived.
TEST_F(StandInAnalysis, PreviousMaskMovesWithThePersonBeforeBlending) {
  constexpr int32_t kStep = 6;  // columns per frame
  auto frameAt = [](int32_t x0) {
    std::vector<std::uint8_t> frame(256u * 144u * 4u, 255);
    for (int32_t r = 0; r < 144; ++r) {
      for (int32_t c = 0; c < 256; ++c) {
        std::uint8_t* p = &frame[(static_cast<size_t>(143 - r) * 256 + c) * 4];
        const bool in = r >= 30 && r < 110 && c >= x0 && c < x0 + 60;
        // Smooth texture for the motion estimate (green, which the stand-in
        // does not see); the block's moves with it.
        const auto u = static_cast<float>(in ? c - x0 + 500 : c);
        const auto v = static_cast<float>(r);
        const float g =
            128.0f + 50.0f * std::sin(0.31f * u) * std::cos(0.23f * v) + 30.0f * std::sin(0.11f * u + 0.17f * v);
        p[0] = in ? 160 : 0;  // the mask: 0.63, taken 52 % of the way
        p[1] = static_cast<std::uint8_t>(std::lround(g));
        p[2] = 0;
      }
    }
    return frame;
  };
  FrameAnalyser analyser(models_);
  SubjectResult r;
  std::vector<std::uint8_t> bytes;
  int32_t x0 = 60;
  for (int i = 0; i < 6; ++i, x0 += kStep) {
    const std::vector<std::uint8_t> frame = frameAt(x0);
    analyser.analyse(test::capturedFrame(256, 144), frame.data(), frame.size(), r, bytes);
  }
  x0 -= kStep;  // where the last frame had the block
  ASSERT_TRUE(analyser.motion().valid);
  EXPECT_NEAR(analyser.motion().global.dx, 0.0f, 1.0f) << "the background stands still";
  // The block's regions move with it.
  const MotionVector* field = analyser.personMotionField();
  const MotionEstimate& m = analyser.motion();
  const int32_t blockRegion = m.gridColumns * (m.gridRows / 2) + (x0 + 30) * m.gridColumns / 256;
  EXPECT_NEAR(field[blockRegion].dx, static_cast<float>(kStep), 1.0f);
  // Row 70 from the top, bottom row first.
  const std::uint8_t* row = &bytes[static_cast<size_t>(143 - 70) * 256];
  // The blended mask has settled on the block's value everywhere inside it,
  // including the columns it has just moved into.
  for (int32_t c = x0 + 2; c < x0 + 58; ++c) EXPECT_NEAR(row[c], 160, 12) << "column " << c;
  // And nothing of it is left behind where it was.
  for (int32_t c = x0 - kStep + 1; c < x0 - 2; ++c) EXPECT_LT(row[c], 20) << "column " << c;
}

}  // namespace
}  // namespace fx
