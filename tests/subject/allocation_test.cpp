// Once the networks are loaded and the arrays have grown to both analysis
// sizes, analysing a frame allocates nothing: not the segmentation, not the
// face search, not the mask bytes. Counts C++ allocations (operator new) of
// the whole process while frames are analysed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "subject/frame_analysis.h"
#include "tests/subject/test_pictures.h"
#include "tests/support/allocation_counter.h"

namespace fx {
namespace {

TEST(AnalysisAllocation, SteadyStateFramesAllocateNothing) {
  const test::RgbPicture demo = test::loadSourcePicture("assets/demo.png");
  ASSERT_FALSE(demo.rgb.empty());
  // Both sizes, each with a face crop around the face, and one without a person.
  const FaceRegion region{0.27f, 0.6f, 0.35f, 0.35f};
  std::vector<std::uint8_t> wide = test::analysisImage(demo, 256, 144);
  test::appendFaceCrop(demo, region, wide);
  std::vector<std::uint8_t> square = test::analysisImage(demo, 256, 256);
  test::appendFaceCrop(demo, region, square);
  const std::vector<std::uint8_t> nobody(256 * 144 * 4, 0);

  FrameAnalyser analyser;
  SubjectResult result;
  // Like the worker: two mask buffers swapped after every frame.
  std::vector<std::uint8_t> masks[2];
  int next = 0;
  auto analyse = [&](const std::vector<std::uint8_t>& frame, int32_t height, bool crop) {
    const bool person = analyser.analyse(test::capturedFrame(256, height, crop, region), frame.data(), frame.size(),
                                         result, masks[next]);
    next ^= 1;
    return person;
  };
  // Warm-up: loads the networks and grows every array, both mask buffers
  // included, to the larger size.
  analyse(square, 256, true);
  analyse(square, 256, true);
  analyse(wide, 144, true);
  ASSERT_TRUE(result.hasFace) << "the face search must be part of what is counted";

  test::beginCountingAllocations();
  bool persons = true;
  for (int i = 0; i < 3; ++i) {
    persons &= analyse(wide, 144, true);
    persons &= analyse(square, 256, true);
    persons &= analyse(wide, 144, true);
    persons &= !analyse(nobody, 144, false);
  }
  const long allocations = test::endCountingAllocations();
  EXPECT_TRUE(persons);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace fx
