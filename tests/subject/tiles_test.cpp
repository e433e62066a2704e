// Search tiles and zoom crops: coverage, overlap, scale, clamping and the
// coordinate round trips, over a table of picture sizes.
#include "subject/tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace fx {
namespace {

constexpr float kEps = 1e-4f;

struct Size {
  std::int32_t width;
  std::int32_t height;
};

const Size kSizes[] = {{1920, 1080}, {1280, 720}, {1080, 1920}, {768, 576},  {3840, 2160},
                       {256, 256},   {100, 50},   {40, 300},    {8192, 1},   {1, 8192}};

TEST(SearchTiles, CoverThePictureWithOverlapAtEverySize) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    CropRect tiles[kMaxSearchTiles];
    const std::int32_t count = searchTiles(s.width, s.height, tiles);
    ASSERT_GE(count, 1);
    ASSERT_LE(count, kMaxSearchTiles);
    const double sidePixels = double{tiles[0].width} * s.width;
    EXPECT_GE(sidePixels, kMinTileSidePixels - 1e-3);
    std::set<float> columns;
    std::set<float> rows;
    for (std::int32_t i = 0; i < count; ++i) {
      const CropRect& t = tiles[i];
      // Square in pixels, all of one side.
      EXPECT_NEAR(double{t.width} * s.width, double{t.height} * s.height, 1e-2);
      EXPECT_NEAR(double{t.width} * s.width, sidePixels, 1e-2);
      // Inside the picture on an axis longer than a tile, centred otherwise.
      for (const auto& [start, length] : {std::pair{t.x0, t.width}, std::pair{t.y0, t.height}}) {
        if (length <= 1.0f) {
          EXPECT_GE(start, -kEps);
          EXPECT_LE(start + length, 1.0f + kEps);
        } else {
          EXPECT_NEAR(start + length / 2.0f, 0.5f, kEps);
        }
      }
      columns.insert(t.x0);
      rows.insert(t.y0);
    }
    // A full grid, neighbours sharing at least kTileOverlap of the side.
    EXPECT_EQ(static_cast<std::size_t>(count), columns.size() * rows.size());
    const auto checkSteps = [](const std::set<float>& starts, float side) {
      float previous = *starts.begin();
      for (float start : starts) {
        EXPECT_LE(start - previous, side * (1.0f - kTileOverlap) + kEps);
        previous = start;
      }
    };
    checkSteps(columns, tiles[0].width);
    checkSteps(rows, tiles[0].height);
    // Every point of the picture lies in a tile.
    for (int j = 0; j <= 40; ++j) {
      for (int i = 0; i <= 40; ++i) {
        const float x = i / 40.0f;
        const float y = j / 40.0f;
        const bool covered = std::any_of(tiles, tiles + count, [&](const CropRect& t) {
          return x >= t.x0 - kEps && x <= t.x0 + t.width + kEps && y >= t.y0 - kEps && y <= t.y0 + t.height + kEps;
        });
        EXPECT_TRUE(covered) << x << ", " << y;
      }
    }
    // Most useful first: nearest the centre.
    for (std::int32_t i = 1; i < count; ++i) {
      const auto d = [](const CropRect& t) {
        return std::hypot(t.x0 + t.width / 2.0f - 0.5f, t.y0 + t.height / 2.0f - 0.5f);
      };
      EXPECT_LE(d(tiles[i - 1]), d(tiles[i]) + kEps);
    }
  }
}

TEST(SearchTiles, SmallPeopleGetEnoughRows) {
  // A person an eighth of the picture high gets kSearchPersonRows network rows.
  for (const Size& s : {Size{1920, 1080}, Size{1280, 720}, Size{768, 576}, Size{3840, 2160}}) {
    CropRect tiles[kMaxSearchTiles];
    ASSERT_GE(searchTiles(s.width, s.height, tiles), 2);
    const double sidePixels = double{tiles[0].height} * s.height;
    EXPECT_GE(kCropSide * (s.height * double{kSearchPersonFraction}) / sidePixels, kSearchPersonRows - 1e-3);
  }
  CropRect tiles[kMaxSearchTiles];
  // 1080p: two rows of four.
  EXPECT_EQ(searchTiles(1920, 1080, tiles), 8);
  EXPECT_EQ(searchTiles(0, 1080, tiles), 0);
  EXPECT_EQ(searchTiles(1920, -1, tiles), 0);
}

TEST(PersonCrop, SquareAroundThePersonAndClampedToThePicture) {
  struct Case {
    const char* name;
    PictureBox box;
    Size frame;
    CropRect expected;  // negative width: only check the properties
  };
  const Case cases[] = {
      // 108 px tall: side 140.4 px centred on the box.
      {"middle", {0.45f, 0.4f, 0.5f, 0.5f}, {1920, 1080}, {-1, -1, -1, -1}},
      {"left edge", {0.0f, 0.4f, 0.05f, 0.5f}, {1920, 1080}, {0.0f, -1, -1, -1}},
      {"top right", {0.95f, 0.9f, 1.0f, 1.0f}, {1920, 1080}, {-1, -1, -1, -1}},
      // Taller than the picture allows: centred on it vertically.
      {"close-up", {0.3f, 0.0f, 0.7f, 1.0f}, {1920, 1080}, {-1, -1, -1, -1}},
      {"tiny", {0.5f, 0.5f, 0.501f, 0.502f}, {1920, 1080}, {-1, -1, -1, -1}},
      {"small picture", {0.2f, 0.2f, 0.8f, 0.8f}, {64, 48}, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CropRect r = personCrop(c.box, c.frame.width, c.frame.height);
    const double side = double{r.width} * c.frame.width;
    EXPECT_NEAR(side, double{r.height} * c.frame.height, 1e-2);
    const double boxSide = std::max(double{c.box.x1 - c.box.x0} * c.frame.width,
                                    double{c.box.y1 - c.box.y0} * c.frame.height);
    EXPECT_NEAR(side, std::max(boxSide * kPersonCropMargin, double{kMinPersonCropPixels}), 1e-2);
    for (const auto& [start, length, lo, hi] : {std::tuple{r.x0, r.width, c.box.x0, c.box.x1},
                                                std::tuple{r.y0, r.height, c.box.y0, c.box.y1}}) {
      if (length <= 1.0f) {
        EXPECT_GE(start, -kEps);
        EXPECT_LE(start + length, 1.0f + kEps);
        // The box is inside the crop.
        EXPECT_LE(start, lo + kEps);
        EXPECT_GE(start + length, hi - kEps);
      } else {
        EXPECT_NEAR(start + length / 2.0f, 0.5f, kEps);
      }
    }
    if (c.expected.x0 >= 0.0f) {
      EXPECT_NEAR(r.x0, c.expected.x0, kEps);
    }
  }
  // Centred on a box in the middle.
  const CropRect r = personCrop({0.45f, 0.4f, 0.5f, 0.5f}, 1920, 1080);
  EXPECT_NEAR(r.x0 + r.width / 2.0f, 0.475f, kEps);
  EXPECT_NEAR(r.y0 + r.height / 2.0f, 0.45f, kEps);
}

TEST(CropCoordinates, PictureToCropAndBack) {
  const CropRect crops[] = {{0.1f, 0.2f, 0.3f, 0.5333f}, {-0.2f, 0.0f, 1.4f, 1.0f}, {0.5f, 0.5f, 0.01f, 0.02f}};
  const PicturePoint points[] = {{0.0f, 0.0f}, {0.25f, 0.75f}, {1.0f, 1.0f}, {0.5f, 0.1f}};
  for (const CropRect& c : crops) {
    const PicturePoint corner = cropToPicture(c, {1.0f, 1.0f});
    EXPECT_NEAR(corner.x, c.x0 + c.width, kEps);
    EXPECT_NEAR(corner.y, c.y0 + c.height, kEps);
    const PicturePoint origin = pictureToCrop(c, {c.x0, c.y0});
    EXPECT_NEAR(origin.x, 0.0f, kEps);
    EXPECT_NEAR(origin.y, 0.0f, kEps);
    for (const PicturePoint& p : points) {
      const PicturePoint back = cropToPicture(c, pictureToCrop(c, p));
      EXPECT_NEAR(back.x, p.x, kEps);
      EXPECT_NEAR(back.y, p.y, kEps);
    }
  }
}

TEST(MaskWindow, CropsInMaskPixelsRowsFromTheTop) {
  struct Case {
    CropRect crop;
    MaskWindow expected;
  };
  // A 512 x 288 frame mask.
  const Case cases[] = {
      {{0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 512, 288}},
      // The top-left quarter: the first rows.
      {{0.0f, 0.5f, 0.5f, 0.5f}, {0, 0, 256, 144}},
      {{0.5f, 0.0f, 0.5f, 0.5f}, {256, 144, 512, 288}},
      // Beyond the picture: clamped.
      {{-0.25f, -0.5f, 0.5f, 1.0f}, {0, 144, 128, 288}},
      // Outside: empty.
      {{1.2f, 0.0f, 0.3f, 0.3f}, {512, 202, 512, 288}},
  };
  for (const Case& c : cases) {
    const MaskWindow w = maskWindow(c.crop, 512, 288);
    EXPECT_EQ(w.x0, c.expected.x0);
    EXPECT_EQ(w.y0, c.expected.y0);
    EXPECT_EQ(w.x1, c.expected.x1);
    EXPECT_EQ(w.y1, c.expected.y1);
  }
  // Mask pixels to picture and back to the same pixels.
  const PictureBox box = maskBoxToPicture(40, 10, 100, 70, 512, 288);
  const MaskWindow back = maskWindow({box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0}, 512, 288);
  EXPECT_EQ(back.x0, 40);
  EXPECT_EQ(back.y0, 10);
  EXPECT_EQ(back.x1, 100);
  EXPECT_EQ(back.y1, 70);
}

}  // namespace
}  // namespace fx
