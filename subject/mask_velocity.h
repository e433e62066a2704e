// The person's motion as it travels with a mask from the worker to the
// refine pass: personMotion's field (mask_warp.h) turned into analysis pixels
// per second, with the clock time the mask's frame was captured, so that the
// GL thread can move the mask forward by exactly the time between that
// capture and the frame it draws. A plain record: the exchange copies it
// across threads, the mask refiner reads it.
#pragma once
#include <cstdint>

#include "subject/motion_grid.h"

namespace fx {

struct MotionEstimate;

struct MaskVelocity {
  // False when nothing may be predicted (first frame, a cut, a size change):
  // the mask is drawn where it is.
  bool valid = false;
  double captureTime = 0.0;  // clock time (s) of the mask's frame
  int32_t gridColumns = 0;
  int32_t gridRows = 0;
  // The longest lead (s): kMaxLeadIntervals times the interval the motion was
  // measured over.
  float maxLeadSeconds = 0.0f;
  // Row-major from the bottom row of regions, analysis pixels per second, y up.
  MotionVector regions[kMotionMaxRegions];
};

// The velocity for a mask captured at captureTime: field (personMotion of
// the mask, as estimated between two images intervalSeconds apart) per
// second. Invalid when the estimate is, or the interval is not positive.
MaskVelocity maskVelocity(const MotionEstimate& motion, const MotionVector* field, double intervalSeconds,
                          double captureTime);

// The most floats maskShifts writes: an (x, y) pair per region. The refine
// shader's "uShift" array holds exactly this many (checked where it is).
constexpr int32_t kMaskShiftFloats = 2 * kMotionMaxRegions;

// The shift (analysis pixels) of every region at clock time `clock`: the
// velocity times the lead (clock - captureTime), the lead clamped to
// 0..maxLeadSeconds (a clock that went backwards leads by nothing). Writes
// gridColumns * gridRows (x, y) pairs into shifts; returns how many regions
// were written, 0 when the velocity is not valid.
int32_t maskShifts(const MaskVelocity& velocity, double clock, float* shifts);

// The fastest region's speed (analysis pixels per second); 0 when the
// velocity is not valid.
float maxSpeed(const MaskVelocity& velocity);

}  // namespace fx
