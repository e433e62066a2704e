// Once made, the motion estimator and the mask prediction allocate nothing:
// the worker runs them on every analysed frame. Counts C++ allocations
// (operator new) of the whole process.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "subject/mask_warp.h"
#include "tests/subject/test_pictures.h"
#include "tests/support/allocation_counter.h"

namespace fx {
namespace {

TEST(MotionAllocation, EstimatesAndPredictionsAllocateNothing) {
  const test::RgbPicture demo = test::loadSourcePicture("assets/demo.png");
  ASSERT_FALSE(demo.rgb.empty());
  const std::vector<std::uint8_t> wide = test::analysisImage(demo, 256, 144);
  const std::vector<std::uint8_t> square = test::analysisImage(demo, 256, 256);
  // The same pictures a few pixels on: real motion, so the search does its work.
  const test::RgbPicture shifted = test::pillarbox(demo, demo.width + 24, 0);
  const std::vector<std::uint8_t> wide2 = test::analysisImage(shifted, 256, 144);
  const std::vector<std::uint8_t> square2 = test::analysisImage(shifted, 256, 256);
  std::vector<std::uint8_t> mask(256 * 256), out(256 * 256);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>(i / 256);

  MotionEstimator estimator;
  test::beginCountingAllocations();
  int valid = 0;
  for (int i = 0; i < 3; ++i) {
    for (const auto* frame : {&wide, &wide2, &square, &square2}) {
      const int32_t height = frame == &wide || frame == &wide2 ? 144 : 256;
      const MotionEstimate& m = estimator.estimate(frame->data(), 256, height);
      valid += m.valid;
      predictMask(mask.data(), 256, height, m, 2.0f, out.data());
    }
  }
  const long allocations = test::endCountingAllocations();
  EXPECT_GT(valid, 0) << "no estimate was made: nothing was counted";
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace fx
