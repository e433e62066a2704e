// Motion between consecutive analysis images, by block matching.
//
// The network's mask describes the picture as it was when the frame was
// captured; by the time it is shown the person has moved on. The estimator
// compares each analysis image with the one before it (luma at half and
// quarter size, block matching): a global shift plus a per-region shift on
// the motion grid (motion_grid.h), a confidence, and whether the two pictures
// are unrelated (a cut). The mask warp (mask_warp.h) moves a mask along it.
//
// Images are stored as the analysis stores them: rows from the bottom of the
// picture to the top. Motion vectors are in analysis pixels, x to the right,
// y up (towards later rows), and say where content of the previous image is
// found in the current one: current(p + v) ~ previous(p).
//
// CPU only, no GL, no lock. Everything is allocated when the estimator is
// made (for the largest analysis image); estimate allocates nothing.
#pragma once
#include <cstdint>
#include <vector>

#include "subject/motion_grid.h"

namespace fx {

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
  MotionVector regions[kMotionMaxRegions];

  const MotionVector& region(int32_t column, int32_t row) const { return regions[row * gridColumns + column]; }
  // The grid the regions lie on, over an image of width x height.
  MotionGrid grid(int32_t imageWidth, int32_t imageHeight) const {
    return MotionGrid{imageWidth, imageHeight, gridColumns, gridRows};
  }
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
  MotionGrid grid_;  // over the analysis image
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

}  // namespace fx
