// The person mask moved forward along the estimated motion, on the worker.
//
// personMotion turns the estimator's per-region motion into the person's:
// the motion a mask travels with. predictMask moves a mask along it, scaled
// by how many image intervals ahead it must be, so the mask shows where the
// person will be rather than where it was. Across a cut, or without a
// previous image of the same size, nothing is predicted: the mask is copied
// unchanged.
//
// Masks are 8-bit, rows from the bottom of the picture to the top, the size
// of the images the motion was estimated on. CPU only, no GL, no lock;
// nothing here allocates.
#pragma once
#include <cstdint>

#include "subject/motion_estimator.h"
#include "subject/motion_grid.h"

namespace fx {

// How far ahead to predict, in image intervals: the lead time over the time
// between the two images the motion was measured on, at most
// kMaxLeadIntervals, 0 for an interval that is not positive.
float leadIntervals(double leadSeconds, double intervalSeconds);

// The motion that moves a mask: each region takes the motion of the regions
// around it (itself included) weighted by the square of how much of them the
// mask covers; regions with no mask near them keep their own. Otherwise the
// mask's edge, which lies where person and background share regions, would
// move with the background and the person's leading edge would stay behind.
// `field` gets motion.gridColumns * motion.gridRows vectors (as
// motion.regions); the estimate must be valid and of the mask's size.
void personMotion(const std::uint8_t* mask, int32_t width, int32_t height, const MotionEstimate& motion,
                  MotionVector* field);

// Writes into `out` the mask (width * height bytes) moved forward by
// `intervals` times the motion: out(p) = mask(p - intervals * v(p)), v the
// person's motion (personMotion) interpolated between the region centres,
// samples beyond the mask repeating its edge. With an invalid estimate, a
// size that differs from the estimate's, or no lead, out is a copy of mask.
// `out` must not alias `mask`.
void predictMask(const std::uint8_t* mask, int32_t width, int32_t height, const MotionEstimate& motion, float intervals,
                 std::uint8_t* out);

}  // namespace fx
