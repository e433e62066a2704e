// The block-matching estimator on synthetic pictures whose motion is known
// exactly: a textured picture shifted by whole and fractional pixels, a
// textured block moving over a still background, a still picture with fresh
// noise in each image, and two unrelated pictures (a cut). Where the motion
// decides what a mask does, the mask is moved along it too.
#include "subject/motion_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "subject/mask_warp.h"
#include "tests/subject/motion_fixtures.h"

namespace fx {
namespace {

// A smooth, aperiodic texture: a few sinusoids in different directions and
// soft blobs, from a seed. Continuous, so it can be sampled at any shift.
class Texture {
 public:
  explicit Texture(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (Wave& w : waves_) {
      const float angle = 6.2831853f * u(rng);
      const float period = 18.0f + 50.0f * u(rng);
      w.kx = std::cos(angle) * 6.2831853f / period;
      w.ky = std::sin(angle) * 6.2831853f / period;
      w.phase = 6.2831853f * u(rng);
      w.channel = static_cast<int>(u(rng) * 3.0f) % 3;
    }
    for (Blob& b : blobs_) {
      b.x = 300.0f * u(rng) - 20.0f;
      b.y = 300.0f * u(rng) - 20.0f;
      b.r = 6.0f + 14.0f * u(rng);
      b.level = 120.0f * u(rng) - 60.0f;
    }
  }

  // RGB at a point of the texture.
  void at(float x, float y, float rgb[3]) const {
    rgb[0] = rgb[1] = rgb[2] = 128.0f;
    for (const Wave& w : waves_) {
      const float s = 30.0f * std::sin(w.kx * x + w.ky * y + w.phase);
      for (int c = 0; c < 3; ++c) rgb[c] += c == w.channel ? s : 0.4f * s;
    }
    for (const Blob& b : blobs_) {
      const float d2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.r * b.r);
      const float g = b.level * std::exp(-d2);
      for (int c = 0; c < 3; ++c) rgb[c] += g;
    }
  }

 private:
  struct Wave {
    float kx, ky, phase;
    int channel;
  };
  struct Blob {
    float x, y, r, level;
  };
  Wave waves_[6];
  Blob blobs_[24];
};

std::uint8_t toByte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 255.0f)));
}

// An analysis image (RGBA, row index = stored row) of `texture` moved by
// (dx, dy): image(p) = texture(p - d). Optional fresh noise of +-noise levels.
std::vector<std::uint8_t> image(const Texture& texture, int w, int h, float dx, float dy, int noise = 0,
                                std::uint32_t noiseSeed = 0) {
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(noiseSeed);
  std::uniform_int_distribution<int> n(-noise, noise);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float rgb[3];
      texture.at(static_cast<float>(x) - dx, static_cast<float>(y) - dy, rgb);
      std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = toByte(rgb[c] + static_cast<float>(noise ? n(rng) : 0));
      p[3] = 255;
    }
  }
  return px;
}

// A block of another texture, bx0..bx1 x by0..by1 before the move, moved with
// its content by (dx, 0) over a still background.
std::vector<std::uint8_t> blockImage(const Texture& background, const Texture& block, int w, int h, int bx0, int by0,
                                     int bx1, int by1, float dx) {
  std::vector<std::uint8_t> px = image(background, w, h, 0.0f, 0.0f);
  for (int y = by0; y < by1; ++y) {
    for (int x = bx0 + static_cast<int>(dx); x < bx1 + static_cast<int>(dx); ++x) {
      if (x < 0 || x >= w) continue;
      float rgb[3];
      block.at(static_cast<float>(x) - dx, static_cast<float>(y), rgb);
      std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = toByte(rgb[c]);
    }
  }
  return px;
}

// Mean column of the mask's weight.
double centroidX(const std::vector<std::uint8_t>& m, int w) {
  double sum = 0.0, weight = 0.0;
  for (size_t i = 0; i < m.size(); ++i) {
    sum += static_cast<double>(m[i]) * static_cast<double>(i % w);
    weight += m[i];
  }
  return weight > 0.0 ? sum / weight : -1.0;
}

struct ShiftCase {
  int width, height;
  float dx, dy;
};

class GlobalShift : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(GlobalShift, IsFoundInEveryRegion) {
  const ShiftCase c = GetParam();
  const Texture texture(7);
  MotionEstimator estimator;
  EXPECT_FALSE(estimator.estimate(image(texture, c.width, c.height, 0, 0).data(), c.width, c.height).valid);
  const MotionEstimate& m = estimator.estimate(image(texture, c.width, c.height, c.dx, c.dy).data(), c.width, c.height);
  ASSERT_TRUE(m.valid);
  EXPECT_FALSE(m.cut);
  EXPECT_GT(m.confidence, 0.5f);
  EXPECT_NEAR(m.global.dx, c.dx, 0.5f);
  EXPECT_NEAR(m.global.dy, c.dy, 0.5f);
  ASSERT_EQ(m.gridColumns, kMotionGridColumns);
  ASSERT_EQ(m.gridRows, c.height == 144 ? 4 : 8);
  for (int r = 0; r < m.gridRows; ++r) {
    for (int col = 0; col < m.gridColumns; ++col) {
      EXPECT_NEAR(m.region(col, r).dx, c.dx, 1.0f) << col << "," << r;
      EXPECT_NEAR(m.region(col, r).dy, c.dy, 1.0f) << col << "," << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shifts, GlobalShift,
                         ::testing::Values(ShiftCase{256, 144, 3, 0}, ShiftCase{256, 144, -5, 2},
                                           ShiftCase{256, 144, 12, -4}, ShiftCase{256, 144, -20, 0},
                                           ShiftCase{256, 144, 2.5f, 1.5f}, ShiftCase{256, 256, 0, -7},
                                           ShiftCase{256, 256, 6.5f, 6}, ShiftCase{256, 256, -1.5f, 0}));

// A flat grey picture with fresh noise of +-noise levels in each image.
std::vector<std::uint8_t> flatNoise(int w, int h, int noise, std::uint32_t seed) {
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4, 255);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> n(-noise, noise);
  for (size_t i = 0; i < px.size(); i += 4) {
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(128 + n(rng));
  }
  return px;
}

TEST(Motion, StillNoisyPictureReadsAsExactlyStill) {
  const Texture texture(11);
  for (bool flat : {false, true}) {
    for (int height : {144, 256}) {
      MotionEstimator estimator;
      const std::vector<std::uint8_t> mask = rectMask(256, height, 100, 20, 160, 120);
      std::vector<std::uint8_t> out(mask.size());
      for (std::uint32_t frame = 0; frame < 8; ++frame) {
        const std::vector<std::uint8_t> picture =
            flat ? flatNoise(256, height, 12, frame) : image(texture, 256, height, 0, 0, 12, frame);
        const MotionEstimate& m = estimator.estimate(picture.data(), 256, height);
        if (frame == 0) continue;
        ASSERT_TRUE(m.valid) << (flat ? "flat " : "textured ") << height << " " << frame;
        EXPECT_FALSE(m.cut);
        EXPECT_EQ(m.global.dx, 0.0f);
        EXPECT_EQ(m.global.dy, 0.0f);
        for (int r = 0; r < m.gridColumns * m.gridRows; ++r) {
          EXPECT_EQ(m.regions[r].dx, 0.0f) << (flat ? "flat " : "textured ") << height << " region " << r;
          EXPECT_EQ(m.regions[r].dy, 0.0f) << (flat ? "flat " : "textured ") << height << " region " << r;
        }
        // The predicted mask is the mask, byte for byte: no flicker added.
        predictMask(mask.data(), 256, height, m, 2.0f, out.data());
        EXPECT_EQ(out, mask);
      }
    }
  }
}

// A block moving over a still background, fast and by less than one pixel
// of the coarse search (someone walking slowly: a pixel or two an analysis).
TEST(Motion, MovingBlockMovesItsRegionsOnly) {
  const Texture background(3);
  const Texture block(1234);
  const int w = 256, h = 144;
  const int bx0 = 80, by0 = 36, bx1 = 176, by1 = 108;
  for (const float step : {5.0f, 1.5f, -1.25f}) {
    SCOPED_TRACE(step);
    MotionEstimator estimator;
    estimator.estimate(blockImage(background, block, w, h, bx0, by0, bx1, by1, 0.0f).data(), w, h);
    const MotionEstimate& m =
        estimator.estimate(blockImage(background, block, w, h, bx0, by0, bx1, by1, step).data(), w, h);
    ASSERT_TRUE(m.valid);
    EXPECT_FALSE(m.cut);
    // The still background is most of the picture.
    EXPECT_EQ(m.global.dx, 0.0f);
    EXPECT_EQ(m.global.dy, 0.0f);
    // Regions inside the block (columns 3, 4 span x 96..160; rows 1, 2 span
    // y 36..108) move with it; the corners do not.
    const float tolerance = std::min(1.0f, 0.4f * std::fabs(step));
    for (int r = 1; r <= 2; ++r) {
      for (int c = 3; c <= 4; ++c) {
        EXPECT_NEAR(m.region(c, r).dx, step, tolerance) << c << "," << r;
        EXPECT_NEAR(m.region(c, r).dy, 0.0f, tolerance) << c << "," << r;
      }
    }
    for (int c : {0, 7}) {
      for (int r : {0, 3}) EXPECT_EQ(m.region(c, r).dx, 0.0f) << c << "," << r;
    }

    // The block's mask, two intervals ahead, is where the block will be.
    const int shift = static_cast<int>(std::lround(step));
    const std::vector<std::uint8_t> mask = rectMask(w, h, bx0 + shift, by0, bx1 + shift, by1);
    std::vector<std::uint8_t> out(mask.size());
    predictMask(mask.data(), w, h, m, 2.0f, out.data());
    const double moved = (centroidX(out, w) - centroidX(mask, w)) * (step > 0.0f ? 1.0 : -1.0);
    EXPECT_GT(moved, 0.6 * 2.0 * std::fabs(step));
    EXPECT_LT(moved, 1.2 * 2.0 * std::fabs(step));
    // Far from the block nothing moves: a ramp over the whole picture stays
    // as it was in the corners, whose motion comes from background regions
    // only.
    std::vector<std::uint8_t> ramp(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i % w + i / w);
    predictMask(ramp.data(), w, h, m, 2.0f, out.data());
    for (int y : {0, 10, 17, 126, 135, 143}) {
      for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(out[static_cast<size_t>(y) * w + x], ramp[static_cast<size_t>(y) * w + x]) << x << "," << y;
      }
    }
  }
}

TEST(Motion, CutBetweenUnrelatedPicturesPredictsNothing) {
  for (int height : {144, 256}) {
    MotionEstimator estimator;
    estimator.estimate(image(Texture(21), 256, height, 0, 0).data(), 256, height);
    const MotionEstimate& m = estimator.estimate(image(Texture(977), 256, height, 0, 0).data(), 256, height);
    EXPECT_TRUE(m.cut) << height;
    EXPECT_FALSE(m.valid) << height;
    const std::vector<std::uint8_t> mask = rectMask(256, height, 10, 10, 90, 100);
    std::vector<std::uint8_t> out(mask.size());
    predictMask(mask.data(), 256, height, m, 3.0f, out.data());
    EXPECT_EQ(out, mask);
    // The picture after the cut is the next reference: motion resumes.
    const MotionEstimate& next = estimator.estimate(image(Texture(977), 256, height, 4, 0).data(), 256, height);
    EXPECT_TRUE(next.valid);
    EXPECT_NEAR(next.global.dx, 4.0f, 0.5f);
  }
}

TEST(Motion, NothingIsComparedAcrossSizesOrWithoutAPreviousImage) {
  const Texture texture(5);
  MotionEstimator estimator;
  EXPECT_FALSE(estimator.estimate(image(texture, 256, 144, 0, 0).data(), 256, 144).valid);
  EXPECT_FALSE(estimator.estimate(image(texture, 256, 256, 3, 0).data(), 256, 256).valid);
  EXPECT_TRUE(estimator.estimate(image(texture, 256, 256, 6, 0).data(), 256, 256).valid);
  estimator.reset();
  EXPECT_FALSE(estimator.estimate(image(texture, 256, 256, 9, 0).data(), 256, 256).valid);
  // Sizes out of range are refused and break the chain.
  const std::vector<std::uint8_t> big(512 * 16 * 4, 0);
  EXPECT_FALSE(estimator.estimate(big.data(), 512, 16).valid);
  EXPECT_FALSE(estimator.estimate(image(texture, 256, 256, 9, 0).data(), 256, 256).valid);
  EXPECT_FALSE(estimator.estimate(nullptr, 256, 256).valid);
}

}  // namespace
}  // namespace fx
