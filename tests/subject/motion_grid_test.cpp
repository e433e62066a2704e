// The motion grid: its regions cover every pixel once at every level, lie on
// the same content at every level, and have their centres where the refine
// shader places them on the analysis sizes.
#include "subject/motion_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "subject/subject_sizes.h"

namespace fx {
namespace {

struct GridSize {
  int32_t width, height;
};

// The analysis sizes and odd ones (sides that are no multiple of 4, fewer
// quarter pixels than columns, a strip of one row).
const GridSize kSizes[] = {{256, 144}, {256, 256}, {18, 17}, {100, 50}, {16, 256}, {255, 33}, {256, 16}};
const MotionLevel kLevels[] = {MotionLevel::Full, MotionLevel::Half, MotionLevel::Quarter};

int32_t atLevel(int32_t side, MotionLevel level) {
  for (int32_t i = 0; i < static_cast<int32_t>(level); ++i) side /= 2;
  return side;
}

TEST(MotionGrid, RegionsCoverEveryPixelOnceAtEveryLevel) {
  for (const GridSize& size : kSizes) {
    const MotionGrid grid = MotionGrid::forImage(size.width, size.height);
    for (MotionLevel level : kLevels) {
      const int32_t w = atLevel(size.width, level);
      const int32_t h = atLevel(size.height, level);
      std::vector<int> hits(static_cast<size_t>(w) * h, 0);
      for (int32_t r = 0; r < grid.regions(); ++r) {
        const GridRect rect = grid.region(r, level);
        ASSERT_LE(rect.x0, rect.x1);
        ASSERT_LE(rect.y0, rect.y1);
        for (int32_t y = rect.y0; y < rect.y1; ++y) {
          for (int32_t x = rect.x0; x < rect.x1; ++x) ++hits[static_cast<size_t>(y) * w + x];
        }
      }
      for (size_t i = 0; i < hits.size(); ++i) {
        ASSERT_EQ(hits[i], 1) << size.width << "x" << size.height << " level " << static_cast<int>(level) << " pixel "
                              << i % w << "," << i / w;
      }
    }
  }
}

TEST(MotionGrid, InnerBoundariesLieOnTheSameContentAtEveryLevel) {
  for (const GridSize& size : kSizes) {
    const MotionGrid grid = MotionGrid::forImage(size.width, size.height);
    for (int32_t r = 0; r < grid.regions(); ++r) {
      const GridRect quarter = grid.region(r, MotionLevel::Quarter);
      const GridRect half = grid.region(r, MotionLevel::Half);
      const GridRect full = grid.region(r, MotionLevel::Full);
      EXPECT_EQ(half.x0, 2 * quarter.x0) << r;
      EXPECT_EQ(half.y0, 2 * quarter.y0) << r;
      EXPECT_EQ(full.x0, 4 * quarter.x0) << r;
      EXPECT_EQ(full.y0, 4 * quarter.y0) << r;
    }
  }
}

TEST(MotionGrid, RowsMakeAboutSquareRegions) {
  struct Case {
    int32_t width, height, rows;
  };
  const Case cases[] = {{256, 144, 4}, {256, 256, 8}, {256, 16, 1}, {16, 256, kMotionMaxGridRows}, {100, 50, 4}};
  for (const Case& c : cases) {
    const MotionGrid grid = MotionGrid::forImage(c.width, c.height);
    EXPECT_EQ(grid.columns, kMotionGridColumns) << c.width << "x" << c.height;
    EXPECT_EQ(grid.rows, c.rows) << c.width << "x" << c.height;
    EXPECT_LE(grid.regions(), kMotionMaxRegions);
  }
}

// The refine shader moves the mask with centres placed evenly over it,
// (i + 0.5) * side / count; on the analysis sizes the grid's centres must be
// the same, or the mask would move differently on the GL thread than on the
// worker.
TEST(MotionGrid, CentresAreEvenOnTheAnalysisSizes) {
  for (const PixelSize& size : kSegmentationSizes) {
    const MotionGrid grid = MotionGrid::forImage(size.width, size.height);
    for (int32_t c = 0; c < grid.columns; ++c) {
      EXPECT_EQ(grid.centreX(c),
                (static_cast<float>(c) + 0.5f) * static_cast<float>(size.width) / static_cast<float>(grid.columns))
          << size.width << "x" << size.height << " column " << c;
    }
    for (int32_t r = 0; r < grid.rows; ++r) {
      EXPECT_EQ(grid.centreY(r),
                (static_cast<float>(r) + 0.5f) * static_cast<float>(size.height) / static_cast<float>(grid.rows))
          << size.width << "x" << size.height << " row " << r;
    }
  }
}

}  // namespace
}  // namespace fx
