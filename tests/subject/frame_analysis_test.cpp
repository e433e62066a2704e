// The analyser on tiny stand-in networks whose mask is the picture's red
// channel, so that a crafted frame is a crafted mask: picture orientation end
// to end, blending across sizes and failed frames, and the refusal to run a
// network that did not load or does not fit.
#include "subject/frame_analysis.h"

#include <gtest/gtest.h>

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

class StandInAnalysis : public ::testing::Test {
 protected:
  test::ModelBuilder wide_ = redChannelModel(144, 256);
  test::ModelBuilder square_ = redChannelModel(256, 256);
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
  ASSERT_TRUE(
      analyser.analyse(frame.data(), frame.size(), test::networkForRows(144), 256, 144, false, FaceRegion{}, r, bytes));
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
    FrameAnalyser analyser(models_);
    int step = 0;
    for (const Step& s : seq.steps) {
      SCOPED_TRACE(::testing::Message() << seq.name << ", frame " << step++);
      const std::vector<std::uint8_t> frame = redFrame(256, s.height, s.red);
      SubjectResult r;
      r.coverage = -1.0f;
      std::vector<std::uint8_t> bytes = {7, 7, 7};
      if (s.fault == Fault::None) {
        analyser.analyse(frame.data(), frame.size(), test::networkForRows(s.height), 256, s.height, false, FaceRegion{},
                         r, bytes);
        EXPECT_NEAR(r.maskMotion, s.motion, 1e-6f);
        ASSERT_EQ(bytes.size(), 256u * s.height);
        continue;
      }
      if (s.fault == Fault::BeforeAnything) analyser.failNextFrameForTesting();
      if (s.fault == Fault::AfterMaskRecord) analyser.failAfterMaskRecordForTesting();
      EXPECT_THROW(analyser.analyse(frame.data(), frame.size(), test::networkForRows(s.height), 256, s.height, false,
                                    FaceRegion{}, r, bytes),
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
      EXPECT_THROW(analyser.analyse(frame.data(), frame.size(), test::networkForRows(c.height), 256, c.height, false,
                                    FaceRegion{}, r, bytes),
                   std::runtime_error)
          << c.name;
    }
    EXPECT_EQ(r.coverage, -1.0f) << c.name;
    EXPECT_TRUE(bytes.empty()) << c.name;
    // The other network still works.
    const std::vector<std::uint8_t> wide = redFrame(256, 144, 255);
    EXPECT_TRUE(
        analyser.analyse(wide.data(), wide.size(), test::networkForRows(144), 256, 144, false, FaceRegion{}, r, bytes))
        << c.name;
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
  EXPECT_TRUE(
      analyser.analyse(wide.data(), wide.size(), test::networkForRows(144), 256, 144, false, FaceRegion{}, r, bytes));
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(256u * 144u, 255));
  const std::vector<std::uint8_t> square = redFrame(256, 256, 255);
  EXPECT_THROW(analyser.analyse(square.data(), square.size(), test::networkForRows(256), 256, 256, false, FaceRegion{},
                                r, bytes),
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
  EXPECT_FALSE(
      analyser.analyse(empty.data(), empty.size(), test::networkForRows(144), 256, 144, true, FaceRegion{}, r, bytes));
  EXPECT_FALSE(r.hasFace);
  EXPECT_TRUE(analyser.analyse(person.data(), person.size(), test::networkForRows(144), 256, 144, false, FaceRegion{},
                               r, bytes));
  EXPECT_FALSE(r.hasFace);
  EXPECT_THROW(
      analyser.analyse(person.data(), person.size(), test::networkForRows(144), 256, 144, true, FaceRegion{}, r, bytes),
      std::runtime_error);
}

TEST_F(StandInAnalysis, FrameShorterThanItsSizeIsRefused) {
  FrameAnalyser analyser(models_);
  const std::vector<std::uint8_t> frame = redFrame(256, 144, 0, 20, 100, 100, 40);
  SubjectResult r;
  std::vector<std::uint8_t> bytes;
  // Without its crop, and one byte short.
  EXPECT_THROW(
      analyser.analyse(frame.data(), frame.size(), test::networkForRows(144), 256, 144, true, FaceRegion{}, r, bytes),
      std::invalid_argument);
  EXPECT_THROW(analyser.analyse(frame.data(), frame.size() - 1, test::networkForRows(144), 256, 144, false,
                                FaceRegion{}, r, bytes),
               std::invalid_argument);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace fx
