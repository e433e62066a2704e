// The mask warp: a mask moved forward along a hand-made motion, and the lead
// it is moved by.
#include "subject/mask_warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/subject/motion_fixtures.h"

namespace fx {
namespace {

TEST(PredictMask, MovesByTheLeadTimesTheMotion) {
  const int w = 256, h = 144;
  // A ramp in both directions, so every shift shows.
  std::vector<std::uint8_t> mask(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) mask[static_cast<size_t>(y) * w + x] = static_cast<std::uint8_t>((x + 2 * y) % 256);
  }
  struct Case {
    float dx, dy, lead;
    int expectX, expectY;  // whole-pixel shift expected
  };
  const Case cases[] = {
      {4, -2, 1.5f, 6, -3},  // fractional lead, whole result
      {3, 1, 2.0f, 6, 2},    //
      {-5, 0, 1.0f, -5, 0},  //
      {2, 2, 10.0f, 8, 8},   // lead held at kMaxLeadIntervals
      {7, 7, 0.0f, 0, 0},    // no lead: a copy
      {7, 7, -1.0f, 0, 0},   // negative lead: a copy
  };
  std::vector<std::uint8_t> out(mask.size());
  for (const Case& c : cases) {
    predictMask(mask.data(), w, h, uniformMotion(w, h, c.dx, c.dy), c.lead, out.data());
    for (int y = 20; y < h - 20; ++y) {
      for (int x = 20; x < w - 20; ++x) {
        ASSERT_EQ(out[static_cast<size_t>(y) * w + x], mask[static_cast<size_t>(y - c.expectY) * w + x - c.expectX])
            << c.dx << "," << c.dy << " lead " << c.lead << " at " << x << "," << y;
      }
    }
  }
}

TEST(PredictMask, CopiesWhenTheEstimateDoesNotApply) {
  const std::vector<std::uint8_t> mask = rectMask(256, 144, 50, 30, 120, 110);
  std::vector<std::uint8_t> out(mask.size());
  MotionEstimate invalid = uniformMotion(256, 144, 6, 0);
  invalid.valid = false;
  MotionEstimate cut = uniformMotion(256, 144, 6, 0);
  cut.cut = true;
  MotionEstimate otherSize = uniformMotion(256, 256, 6, 0);
  for (const MotionEstimate* m : {&invalid, &cut, &otherSize}) {
    predictMask(mask.data(), 256, 144, *m, 2.0f, out.data());
    EXPECT_EQ(out, mask);
  }
  // Whereas a valid one moves it.
  predictMask(mask.data(), 256, 144, uniformMotion(256, 144, 6, 0), 2.0f, out.data());
  EXPECT_NE(out, mask);
}

TEST(LeadIntervals, IsTheLeadOverTheIntervalWithinBounds) {
  struct Case {
    double lead, interval;
    float expected;
  };
  const Case cases[] = {
      {0.066, 0.033, 2.0f}, {0.05, 0.1, 0.5f},    {1.0, 0.033, kMaxLeadIntervals}, {0.05, 0.0, 0.0f},
      {0.05, -1.0, 0.0f},   {-0.05, 0.033, 0.0f}, {std::nan(""), 0.033, 0.0f},     {0.05, std::nan(""), 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(leadIntervals(c.lead, c.interval), c.expected, 1e-5f) << c.lead << " " << c.interval;
}

}  // namespace
}  // namespace fx
