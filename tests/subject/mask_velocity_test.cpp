// The mask velocity: the person's motion per second of clock time as it
// travels with a mask, and the shifts the refine pass reads from it.
#include "subject/mask_velocity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/subject/motion_fixtures.h"

namespace fx {
namespace {

// The person's motion as it travels with a mask: per second of clock time,
// then back to a shift by the time from the mask's capture to the frame drawn.
TEST(MaskVelocity, ShiftsByTheTimeSinceTheCaptureWithinTheLead) {
  const MotionEstimate moving = uniformMotion(256, 144, 4.0f, -2.0f);  // per interval of 1/30 s
  std::vector<MotionVector> field(kMotionGridColumns * 4, MotionVector{4.0f, -2.0f});
  field[5] = MotionVector{-8.0f, 1.0f};  // one region moves its own way
  const MaskVelocity v = maskVelocity(moving, field.data(), 1.0 / 30.0, 10.0);
  ASSERT_TRUE(v.valid);
  EXPECT_EQ(v.captureTime, 10.0);
  EXPECT_EQ(v.gridColumns, kMotionGridColumns);
  EXPECT_EQ(v.gridRows, 4);
  EXPECT_NEAR(v.regions[0].dx, 120.0f, 1e-3f);
  EXPECT_NEAR(v.regions[0].dy, -60.0f, 1e-3f);
  EXPECT_NEAR(v.regions[5].dx, -240.0f, 1e-3f);
  EXPECT_NEAR(v.maxLeadSeconds, kMaxLeadIntervals / 30.0f, 1e-6f);
  EXPECT_NEAR(maxSpeed(v), std::hypot(240.0f, 30.0f), 1e-3f);  // the odd region is the fastest

  struct Case {
    double clock;
    float expectX, expectY;  // region 0
    const char* what;
  };
  const Case cases[] = {
      {10.0, 0.0f, 0.0f, "drawn at its capture: in place"},
      {10.0 + 1.0 / 30.0, 4.0f, -2.0f, "one interval on: one interval's motion"},
      {10.0 + 2.5 / 30.0, 10.0f, -5.0f, "a fraction of an interval counts"},
      {11.0, 4.0f * kMaxLeadIntervals, -2.0f * kMaxLeadIntervals, "a long wait leads by the longest lead only"},
      {9.0, 0.0f, 0.0f, "a clock before the capture (a reset): in place"},
      {std::nan(""), 0.0f, 0.0f, "a clock that is not a number: in place"},
  };
  float shifts[kMaskShiftFloats];
  for (const Case& c : cases) {
    ASSERT_EQ(maskShifts(v, c.clock, shifts), kMotionGridColumns * 4) << c.what;
    EXPECT_NEAR(shifts[0], c.expectX, 1e-3f) << c.what;
    EXPECT_NEAR(shifts[1], c.expectY, 1e-3f) << c.what;
    // The odd region keeps its own direction at the same lead.
    EXPECT_NEAR(shifts[10], -2.0f * c.expectX, 1e-3f) << c.what;
  }
}

TEST(MaskVelocity, NothingTravelsWhenNothingMayBePredicted) {
  std::vector<MotionVector> field(kMotionGridColumns * 4, MotionVector{4.0f, 0.0f});
  MotionEstimate invalid = uniformMotion(256, 144, 4.0f, 0.0f);
  invalid.valid = false;
  MotionEstimate cut = uniformMotion(256, 144, 4.0f, 0.0f);
  cut.cut = true;
  const MotionEstimate moving = uniformMotion(256, 144, 4.0f, 0.0f);
  struct Case {
    const MotionEstimate* motion;
    double interval;
    const char* what;
  };
  const Case cases[] = {
      {&invalid, 1.0 / 30.0, "no estimate"},
      {&cut, 1.0 / 30.0, "a cut"},
      {&moving, 0.0, "no time between images"},
      {&moving, -0.1, "a clock that went backwards"},
      {&moving, std::nan(""), "an interval that is not a number"},
  };
  float shifts[kMaskShiftFloats] = {};
  for (const Case& c : cases) {
    const MaskVelocity v = maskVelocity(*c.motion, field.data(), c.interval, 5.0);
    EXPECT_FALSE(v.valid) << c.what;
    EXPECT_EQ(maskShifts(v, 5.1, shifts), 0) << c.what;
    EXPECT_EQ(maxSpeed(v), 0.0f) << c.what;
  }
  EXPECT_TRUE(maskVelocity(moving, field.data(), 1.0 / 30.0, 5.0).valid);
}

}  // namespace
}  // namespace fx
