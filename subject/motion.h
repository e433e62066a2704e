// Motion between consecutive analysis images, and the person mask moved
// forward along it.
//
// The network's mask describes the picture as it was when the frame was
// captured; by the time it is shown the person has moved on. The estimator
// compares each analysis image with the one before it (luma at half and
// quarter size, block matching): a global shift plus a coarse grid of
// per-region shifts, a confidence, and whether the two pictures are unrelated
// (a cut). predictMask then moves a mask along that motion, scaled by how
// many image intervals ahead it must be, so the mask shows where the person
// will be rather than where it was. Across a cut, or without a previous image
// of the same size, nothing is predicted: the mask is copied unchanged.
//
// Images and masks are stored as the analysis stores them: rows from the
// bottom of the picture to the top. Motion vectors are in analysis pixels,
// x to the right, y up (towards later rows), and say where content of the
// previous image is found in the current one: current(p + v) ~ previous(p).
//
// CPU only, no GL, no lock. Everything is allocated when the estimator is
// made (for the largest analysis image); estimate and predictMask allocate
// nothing.
#pragma once
#include <cstdint>
#include <vector>

namespace fx {

// Largest analysis image the estimator takes (the square network's input).
constexpr int32_t kMotionMaxWidth = 256;
constexpr int32_t kMotionMaxHeight = 256;
// The region grid: 8 columns, and rows so that regions are about square
// (4 on a 256 x 144 image, 8 on 256 x 256).
constexpr int32_t kMotionGridColumns = 8;
constexpr int32_t kMotionMaxGridRows = 8;

struct MotionVector {
  float dx = 0.0f;
  float dy = 0.0f;
};

struct MotionEstimate {
  // False on the first image, after a change of size, and across a cut:
  // then the vectors are zero and nothing may be predicted from them.
  bool valid = false;
  // The two images are unrelated (a cut or a scene change).
  bool cut = false;
  // 0..1: how much better the best shift explains the current image than
  // shifts at random do (0 on a flat picture or across a cut).
  float confidence = 0.0f;
  // Mean absolute luma difference (0..255) left after the global shift.
  float residual = 0.0f;
  // The size of the images compared.
  int32_t width = 0;
  int32_t height = 0;
  MotionVector global;
  int32_t gridColumns = 0;
  int32_t gridRows = 0;
  // Row-major from the bottom row of regions; gridColumns * gridRows used.
  MotionVector regions[kMotionGridColumns * kMotionMaxGridRows];

  const MotionVector& region(int32_t column, int32_t row) const { return regions[row * gridColumns + column]; }
};

class MotionEstimator {
 public:
  MotionEstimator();

  // Takes the next analysis image (RGBA bytes, width * height pixels, rows
  // bottom to top, width and height at most 256 and at least 16) and
  // estimates the motion from the image taken before. Returns an invalid
  // estimate for the first image, after a size change, for a size out of
  // range, and across a cut.
  const MotionEstimate& estimate(const std::uint8_t* rgba, int32_t width, int32_t height);

  // Forgets the previous image: the next estimate is invalid.
  void reset() { hasPrevious_ = false; }

  const MotionEstimate& last() const { return last_; }

 private:
  // Luma of one image at half size (2x2 means) and quarter size.
  struct Pyramid {
    std::vector<std::int16_t> half;
    std::vector<std::int16_t> quarter;
  };

  void buildPyramid(const std::uint8_t* rgba, Pyramid& p);
  void matchCoarse();
  void refine();

  std::vector<Pyramid> pyramids_;  // two: the previous image's and the current one's
  int current_ = 0;
  bool hasPrevious_ = false;
  int32_t width_ = 0;  // of the analysis image
  int32_t height_ = 0;
  int32_t halfWidth_ = 0;
  int32_t halfHeight_ = 0;
  int32_t quarterWidth_ = 0;
  int32_t quarterHeight_ = 0;
  // Per region and coarse candidate shift: sum of absolute differences and
  // the number of pixels compared (shifted regions overlap the border).
  std::vector<std::int32_t> coarseSad_;
  std::vector<std::int32_t> coarseCount_;
  // Coarse shift chosen per region (quarter pixels), then refined.
  std::vector<MotionVector> coarseRegion_;
  MotionEstimate last_;
};

// How far ahead to predict, in image intervals: the lead time over the time
// between the two images the motion was measured on, at most kMaxLeadIntervals
// (a long extrapolation of a coarse motion does more harm than good), 0 for an
// interval that is not positive.
constexpr float kMaxLeadIntervals = 4.0f;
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

// Writes into `out` the 8-bit mask (width * height bytes, rows bottom to top,
// the size of the images the motion was estimated on) moved forward by
// `intervals` times the motion: out(p) = mask(p - intervals * v(p)), v the
// person's motion (personMotion) interpolated between the region centres,
// samples beyond the mask repeating its edge. With an invalid estimate, a
// size that differs from the estimate's, or no lead, out is a copy of mask.
// `out` must not alias `mask`.
void predictMask(const std::uint8_t* mask, int32_t width, int32_t height, const MotionEstimate& motion, float intervals,
                 std::uint8_t* out);

// The person's motion as it travels with a mask from the worker to the
// refine pass: personMotion's field turned into analysis pixels per second,
// with the clock time the mask's frame was captured, so that the GL thread can
// move the mask forward by exactly the time between that capture and the
// frame it draws.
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
  MotionVector regions[kMotionGridColumns * kMotionMaxGridRows];
};

// The velocity for a mask captured at captureTime: field (personMotion of
// the mask, as estimated between two images intervalSeconds apart) per
// second. Invalid when the estimate is, or the interval is not positive.
MaskVelocity maskVelocity(const MotionEstimate& motion, const MotionVector* field, double intervalSeconds,
                          double captureTime);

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
