// The grid of regions that motion is measured, carried and applied on, and
// the vocabulary the three motion parts share: the block-matching estimator
// (motion_estimator.h), the mask warp on the worker (mask_warp.h) and the
// mask velocity the GL thread reads (mask_velocity.h).
//
// The grid has kMotionGridColumns columns and rows so that regions are about
// square. Its inner boundaries lie on whole pixels of the quarter-size image,
// the coarsest one the estimator searches, so that the region at every size
// (quarter, half, full) covers the same content; the outermost regions reach
// the edge of the image at every size, so every pixel belongs to one region.
// Rows count from the bottom of the picture, as the analysis stores them.
//
// The refine shader ("subject-cells") places the centres evenly over the mask
// instead; on the analysis sizes (256 x 144, 256 x 256) both are the same.
#pragma once
#include <algorithm>
#include <cstdint>

namespace fx {

// Largest analysis image the estimator takes (the square network's input).
constexpr int32_t kMotionMaxWidth = 256;
constexpr int32_t kMotionMaxHeight = 256;
// The region grid: 8 columns, and rows so that regions are about square
// (4 on a 256 x 144 image, 8 on 256 x 256).
constexpr int32_t kMotionGridColumns = 8;
constexpr int32_t kMotionMaxGridRows = 8;
constexpr int32_t kMotionMaxRegions = kMotionGridColumns * kMotionMaxGridRows;

// How far ahead a mask is moved at most, in image intervals: a long
// extrapolation of a coarse motion does more harm than good.
constexpr float kMaxLeadIntervals = 4.0f;

// Analysis pixels, x to the right, y up (towards later rows).
struct MotionVector {
  float dx = 0.0f;
  float dy = 0.0f;
};

// The sizes the estimator compares at: each one halves the one before, as
// the estimator's pyramid does (odd sizes round down).
enum class MotionLevel : int32_t { Full = 0, Half = 1, Quarter = 2 };

// A region's pixels at one level: x0 <= x < x1, y0 <= y < y1.
struct GridRect {
  int32_t x0, y0, x1, y1;
  int32_t area() const { return (x1 - x0) * (y1 - y0); }
};

// The grid over one analysis image of width x height pixels.
struct MotionGrid {
  int32_t width = 0;
  int32_t height = 0;
  int32_t columns = 0;
  int32_t rows = 0;

  // The grid the estimator lays over an image of this size.
  static MotionGrid forImage(int32_t width, int32_t height) {
    return MotionGrid{width, height, kMotionGridColumns,
                      std::clamp(kMotionGridColumns * height / width, 1, kMotionMaxGridRows)};
  }

  int32_t regions() const { return columns * rows; }

  // Region `index` (row-major from the bottom row) at `level`.
  GridRect region(int32_t index, MotionLevel level) const {
    const int32_t column = index % columns;
    const int32_t row = index / columns;
    return GridRect{boundary(column, columns, width, level), boundary(row, rows, height, level),
                    boundary(column + 1, columns, width, level), boundary(row + 1, rows, height, level)};
  }

  // Centre of a column's or a row's regions in analysis pixels.
  float centreX(int32_t column) const {
    return 0.5f * static_cast<float>(boundary(column, columns, width, MotionLevel::Full) +
                                     boundary(column + 1, columns, width, MotionLevel::Full));
  }
  float centreY(int32_t row) const {
    return 0.5f * static_cast<float>(boundary(row, rows, height, MotionLevel::Full) +
                                     boundary(row + 1, rows, height, MotionLevel::Full));
  }

  // Boundary k of n along a side of `side` analysis pixels, at `level`.
  static int32_t boundary(int32_t k, int32_t n, int32_t side, MotionLevel level) {
    const auto halvings = static_cast<int32_t>(level);
    if (k >= n) {
      for (int32_t i = 0; i < halvings; ++i) side /= 2;
      return side;
    }
    const int32_t quarterSide = side / 2 / 2;
    return (k * quarterSide / n) << (2 - halvings);
  }
};

}  // namespace fx
