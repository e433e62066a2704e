/*
 * Converts motion per image interval into motion per second, and that into pixel shifts for the
 * moment a frame is drawn. maskVelocity fills the record; maskShifts and maxSpeed only read it.
 * Both answer zero for an invalid record.
 */
#include "subject/mask_velocity.h"

#include <algorithm>
#include <cmath>

#include "subject/motion_estimator.h"

namespace fx {

MaskVelocity maskVelocity(const MotionEstimate& motion, const MotionVector* field, double intervalSeconds,
                          double captureTime) {
  MaskVelocity velocity;
  // The negated comparison also rejects a NaN interval, so the division below has a positive
  // divisor.
  if (!motion.valid || motion.cut || !(intervalSeconds > 0.0) || motion.gridColumns < 1 || motion.gridRows < 1) {
    return velocity;
  }
  velocity.valid = true;
  velocity.captureTime = captureTime;
  velocity.gridColumns = motion.gridColumns;
  velocity.gridRows = motion.gridRows;
  velocity.maxLeadSeconds = static_cast<float>(kMaxLeadIntervals * intervalSeconds);
  const auto perSecond = static_cast<float>(1.0 / intervalSeconds);
  for (int32_t r = 0; r < motion.gridColumns * motion.gridRows; ++r) {
    velocity.regions[r] = MotionVector{field[r].dx * perSecond, field[r].dy * perSecond};
  }
  return velocity;
}

int32_t maskShifts(const MaskVelocity& velocity, double clock, float* shifts) {
  if (!velocity.valid) return 0;
  double leadSeconds = clock - velocity.captureTime;
  if (!(leadSeconds > 0.0)) leadSeconds = 0.0;  // also a clock that is not a number
  // With a 0.04 s interval the cap is 0.16 s. A field vector of 2 pixels becomes 50 pixels per
  // second: 0.1 s after capture it shifts by 5 pixels, 1 s after by only 8.
  const auto lead = static_cast<float>(std::min(leadSeconds, static_cast<double>(velocity.maxLeadSeconds)));
  const int32_t regions = velocity.gridColumns * velocity.gridRows;
  for (int32_t r = 0; r < regions; ++r) {
    shifts[2 * r] = velocity.regions[r].dx * lead;
    shifts[2 * r + 1] = velocity.regions[r].dy * lead;
  }
  return regions;
}

float maxSpeed(const MaskVelocity& velocity) {
  if (!velocity.valid) return 0.0f;
  float fastest = 0.0f;
  for (int32_t r = 0; r < velocity.gridColumns * velocity.gridRows; ++r) {
    fastest = std::max(fastest, std::hypot(velocity.regions[r].dx, velocity.regions[r].dy));
  }
  return fastest;
}

}  // namespace fx
