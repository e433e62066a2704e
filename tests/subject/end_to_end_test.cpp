// The analysis with the built-in networks on real pictures, prepared on the CPU
// the way the GL side would hand them over: a person is found and boxed, the
// head sits at the top of the box, and a crop of the face region the analysis
// chooses from that head shows a face the face network finds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "subject/frame_analysis.h"
#include "tests/subject/test_pictures.h"

namespace fx {
namespace {

// Where things are in the demo picture, in picture coordinates (y up): the
// face (columns 90..137, rows 41..88 of 256 from the top), and a part of the
// person every box must cover (face and upper body, clear of the edges).
constexpr float kFaceBox[4] = {90.0f / 256, 1.0f - 88.0f / 256, 137.0f / 256, 1.0f - 41.0f / 256};
constexpr float kPersonCore[4] = {0.15f, 0.1f, 0.6f, 0.8f};

bool inside(float x, float y, const float box[4]) { return x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3]; }

void expectBoxInside(const float inner[4], const float outer[4]) {
  EXPECT_GE(inner[0], outer[0]);
  EXPECT_GE(inner[1], outer[1]);
  EXPECT_LE(inner[2], outer[2]);
  EXPECT_LE(inner[3], outer[3]);
}

struct SizeCase {
  int32_t height;
  float frameAspect;  // the wide frame shows the picture stretched across 16:9
};

class DemoPicture : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DemoPicture, FindsThePersonTheHeadAndTheFace) {
  const SizeCase c = GetParam();
  const test::RgbPicture demo = test::loadSourcePicture("assets/demo.png");
  ASSERT_FALSE(demo.rgb.empty());
  FrameAnalyser analyser;
  std::vector<std::uint8_t> frame = test::analysisImage(demo, 256, c.height);
  SubjectResult r;
  std::vector<std::uint8_t> bytes;

  // First frame: no crop yet.
  ASSERT_TRUE(analyser.analyse(test::capturedFrame(256, c.height), frame.data(), frame.size(), r, bytes));
  EXPECT_TRUE(r.hasPerson);
  EXPECT_FALSE(r.hasFace);
  expectBoxInside(kPersonCore, r.box);
  const float boxHeight = r.box[3] - r.box[1];
  EXPECT_TRUE(inside(r.head[0], r.head[1], r.box));
  EXPECT_GE(r.head[1], r.box[1] + 0.75f * boxHeight) << "head below the top quarter of the box";
  EXPECT_GE(r.head[0], kFaceBox[0]);
  EXPECT_LE(r.head[0], kFaceBox[2]);
  EXPECT_GT(r.head[2], 0.03f);
  EXPECT_LT(r.head[2], 0.15f);
  EXPECT_GT(r.coverage, 0.3f);
  EXPECT_FALSE(r.inputHasAlpha);

  // The region chosen from the head holds the face's centre.
  FaceRegion region;
  nextFaceRegion(r, c.frameAspect, region);
  const float faceX = (kFaceBox[0] + kFaceBox[2]) / 2;
  const float faceY = (kFaceBox[1] + kFaceBox[3]) / 2;
  const float regionBox[4] = {region.x0, region.y0, region.x0 + region.width, region.y0 + region.height};
  ASSERT_TRUE(inside(faceX, faceY, regionBox));

  // Second frame: the same picture with the crop of that region.
  test::appendFaceCrop(demo, region, frame);
  ASSERT_TRUE(analyser.analyse(test::capturedFrame(256, c.height, true, region), frame.data(), frame.size(), r, bytes));
  ASSERT_TRUE(r.hasFace);
  EXPECT_GT(r.faceScore, 0.5f);
  expectBoxInside(r.face, r.box);
  EXPECT_TRUE(inside((r.face[0] + r.face[2]) / 2, (r.face[1] + r.face[3]) / 2, kFaceBox));
  EXPECT_TRUE(inside(faceX, faceY, r.face));
  // The same picture again: the mask did not move.
  EXPECT_LT(r.maskMotion, 1e-3f);
  ASSERT_EQ(bytes.size(), 256u * c.height);
}

INSTANTIATE_TEST_SUITE_P(AnalysisSizes, DemoPicture,
                         ::testing::Values(SizeCase{256, 1.0f}, SizeCase{144, 16.0f / 9.0f}));

TEST(RocketPicture, HasNoPerson) {
  const test::RgbPicture rocket = test::loadSourcePicture("tests/data/rocket.png");
  ASSERT_FALSE(rocket.rgb.empty());
  FrameAnalyser analyser;
  for (int32_t height : {256, 144}) {
    std::vector<std::uint8_t> frame = test::analysisImage(rocket, 256, height);
    const FaceRegion region;
    test::appendFaceCrop(rocket, region, frame);
    SubjectResult r;
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(analyser.analyse(test::capturedFrame(256, height, true, region), frame.data(), frame.size(), r, bytes))
        << height;
    const SubjectResult defaults;
    EXPECT_FALSE(r.hasFace);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.box[k], defaults.box[k]) << height;
    EXPECT_LT(r.coverage, 0.01f) << height;
  }
}

}  // namespace
}  // namespace fx
