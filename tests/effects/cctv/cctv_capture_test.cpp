// The camera capture pass through real GL: the camera clock, held pictures,
// the ghost trail, resets and re-creation of the camera targets, read back
// from the newest camera picture.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/effects/cctv/cctv_rig.h"

namespace fx::test {
namespace {

// A distinct opaque colour per frame, so a new picture shows which frame it
// came from.
Rgba8 frameColor(int k) {
  return Rgba8{static_cast<std::uint8_t>((k * 37 + 20) % 256),
               static_cast<std::uint8_t>((k * 71 + 50) % 256),
               static_cast<std::uint8_t>((k * 13 + 90) % 256), 255};
}

bool sameColor(Rgba8 a, Rgba8 b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Every camera pixel equals the colour.
::testing::AssertionResult uniformly(const std::vector<Rgba8>& camera, Rgba8 color) {
  for (size_t i = 0; i < camera.size(); ++i) {
    if (!sameColor(camera[i], color)) {
      return ::testing::AssertionFailure()
             << "pixel " << i << " is " << int(camera[i].r) << "," << int(camera[i].g) << ","
             << int(camera[i].b) << "," << int(camera[i].a) << ", expected " << int(color.r)
             << "," << int(color.g) << "," << int(color.b) << "," << int(color.a);
    }
  }
  return ::testing::AssertionSuccess();
}

// Every camera pixel is mix(fresh, previous, f) within 8-bit rounding.
::testing::AssertionResult blended(const std::vector<Rgba8>& camera, Rgba8 fresh, Rgba8 previous,
                                   float f) {
  auto expect = [f](std::uint8_t a, std::uint8_t b) { return a + (float(b) - float(a)) * f; };
  const float want[4] = {expect(fresh.r, previous.r), expect(fresh.g, previous.g),
                         expect(fresh.b, previous.b), expect(fresh.a, previous.a)};
  for (size_t i = 0; i < camera.size(); ++i) {
    const std::uint8_t got[4] = {camera[i].r, camera[i].g, camera[i].b, camera[i].a};
    for (int c = 0; c < 4; ++c) {
      if (std::fabs(got[c] - want[c]) > 1.0f) {
        return ::testing::AssertionFailure() << "pixel " << i << " channel " << c << " is "
                                             << int(got[c]) << ", expected " << want[c];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class CctvCaptureTest : public GlTest {};

struct ClockCase {
  const char* name;
  float frameRate;
  std::vector<double> times;
  std::vector<bool> newPicture;  // expected per frame
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class CameraClockTest : public GlTest, public testing::WithParamInterface<ClockCase> {};

// With no ghosting a new picture is exactly the frame's input and a held one
// is exactly the last picture, so the camera tells which frames it took.
TEST_P(CameraClockTest, TakesPicturesOnTheExpectedFrames) {
  const ClockCase& c = GetParam();
  ASSERT_EQ(c.times.size(), c.newPicture.size());
  CctvRig rig(64, 36);
  rig.params[kCctvPixelSize] = 0.0f;
  rig.params[kCctvGhosting] = 0.0f;
  rig.params[kCctvFrameRate] = c.frameRate;
  Rgba8 shown{};
  for (size_t k = 0; k < c.times.size(); ++k) {
    const Rgba8 input = frameColor(static_cast<int>(k));
    rig.setInputColor(input);
    rig.render(c.times[k]);
    if (c.newPicture[k]) shown = input;
    EXPECT_TRUE(uniformly(rig.camera(), shown)) << "frame " << k << " at t=" << c.times[k];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, CameraClockTest,
    testing::Values(
        // 27.6 pictures/s on a 60 Hz host: every third host frame.
        ClockCase{"Default60Hz", 0.4f,
                  {0.0, 1 / 60.0, 2 / 60.0, 3 / 60.0, 4 / 60.0, 5 / 60.0, 6 / 60.0, 7 / 60.0,
                   8 / 60.0, 9 / 60.0},
                  {true, false, false, true, false, false, true, false, false, true}},
        // 60 pictures/s: a frame exactly 1/60 s after the last picture takes one.
        ClockCase{"Fastest", 1.0f,
                  {0.0, 0.01, 1 / 60.0, 0.03, 0.034},
                  {true, false, true, false, true}},
        // 6 pictures/s: each picture holds for at least 1/6 s.
        ClockCase{"Slowest", 0.0f,
                  {0.0, 0.1, 0.16, 0.17, 0.3, 0.34},
                  {true, false, false, true, false, true}},
        // The time base restarted: a picture at once, then the interval again.
        ClockCase{"TimeGoesBack", 0.4f,
                  {0.0, 0.5, 0.51, 0.2, 0.21, 0.25},
                  {true, true, false, true, false, true}}),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// A structured picture: horizontal and vertical ramps.
std::vector<Rgba8> rampPicture(int width, int height, int shift) {
  std::vector<Rgba8> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.push_back(Rgba8{static_cast<std::uint8_t>((x * 3 + shift) % 256),
                             static_cast<std::uint8_t>((y * 5 + shift) % 256),
                             static_cast<std::uint8_t>((x + y + 2 * shift) % 256), 255});
    }
  }
  return pixels;
}

TEST_F(CctvCaptureTest, HeldFramesCopyThePreviousPictureExactly) {
  CctvRig rig(64, 36);
  rig.params[kCctvPixelSize] = 0.0f;  // 64x36 camera, one camera pixel per output pixel
  rig.setInput(64, 36, rampPicture(64, 36, 0));
  rig.render(0.0);
  rig.setInput(64, 36, rampPicture(64, 36, 90));
  rig.render(0.04);  // new picture, blended with the trail
  const std::vector<Rgba8> taken = rig.camera();
  // Held frames with other inputs, over both ping-pong directions.
  for (int k = 0; k < 3; ++k) {
    rig.setInput(64, 36, rampPicture(64, 36, 170 + k));
    rig.render(0.045 + 0.01 * k);
    const std::vector<Rgba8> held = rig.camera();
    ASSERT_EQ(held.size(), taken.size());
    for (size_t i = 0; i < held.size(); ++i) {
      ASSERT_TRUE(sameColor(held[i], taken[i])) << "held frame " << k << ", pixel " << i;
    }
  }
}

class GhostTest : public GlTest, public testing::WithParamInterface<float> {};

TEST_P(GhostTest, NewPictureKeepsGhostShareOfThePrevious) {
  const float ghosting = GetParam();
  const float keep = ghosting * 0.82f;
  CctvRig rig(64, 36);
  rig.params[kCctvPixelSize] = 0.0f;
  rig.params[kCctvGhosting] = ghosting;
  const Rgba8 a{200, 40, 90, 255}, b{20, 230, 150, 255}, c{120, 10, 250, 255};
  rig.setInputColor(a);
  rig.render(0.0);
  EXPECT_TRUE(uniformly(rig.camera(), a)) << "the first picture has no trail";
  rig.setInputColor(b);
  rig.render(0.1);
  const std::vector<Rgba8> second = rig.camera();
  EXPECT_TRUE(blended(second, b, a, keep));
  // The trail decays once per picture, from what the camera last stored.
  rig.setInputColor(c);
  rig.render(0.2);
  EXPECT_TRUE(blended(rig.camera(), c, second[0], keep));
}

// 0: no trail; the default 0.55; 1: 0.82 of the previous picture stays.
INSTANTIATE_TEST_SUITE_P(Amounts, GhostTest, testing::Values(0.0f, 0.55f, 1.0f));

TEST_F(CctvCaptureTest, FirstFrameAfterResetShowsTheFreshDownsampleAlone) {
  CctvRig rig(64, 36);
  rig.params[kCctvPixelSize] = 0.0f;
  rig.params[kCctvGhosting] = 1.0f;  // the strongest trail
  const Rgba8 a{250, 250, 20, 255}, b{10, 60, 200, 255};
  rig.setInputColor(a);
  rig.render(0.0);
  rig.render(0.04);
  // What the host does on the first effect frame after bypassed frames.
  rig.effect().reset();
  rig.setInputColor(b);
  rig.render(0.045);  // within the interval of the last picture: taken anyway
  EXPECT_TRUE(uniformly(rig.camera(), b));
  // The clock restarted at the reset frame: the next frame within the interval holds.
  rig.setInputColor(a);
  rig.render(0.06);
  EXPECT_TRUE(uniformly(rig.camera(), b));
  rig.render(0.09);
  EXPECT_TRUE(blended(rig.camera(), a, b, 0.82f));
}

TEST_F(CctvCaptureTest, DownsampleReadsOnlyTheUsedPartOfTheInput) {
  // 96x48 output, one camera pixel per output pixel; the input texture is
  // 128x64 of which 96x48 hold the picture and the rest is red.
  CctvRig rig(96, 48);
  rig.params[kCctvPixelSize] = 0.0f;
  std::vector<Rgba8> pixels(128 * 64, Rgba8{255, 0, 0, 255});
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 96; ++x) {
      pixels[y * 128 + x] = Rgba8{static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(4 * y),
                                  100, 255};
    }
  }
  rig.setInput(128, 64, pixels, 0.75f, 0.75f);
  rig.render(0.0);
  ASSERT_EQ(rig.cameraSize().width, 96);
  ASSERT_EQ(rig.cameraSize().height, 48);
  const std::vector<Rgba8> camera = rig.camera();
  // The box is symmetric around the camera pixel's centre and the ramps are
  // linear, so each camera pixel holds the ramp at its centre. The last row
  // and column touch the texture beyond the used part through the linear
  // filter and are left out.
  for (int y = 0; y < 47; ++y) {
    for (int x = 0; x < 95; ++x) {
      const Rgba8 got = camera[y * 96 + x];
      ASSERT_NEAR(got.r, 2 * x, 1) << x << "," << y;
      ASSERT_NEAR(got.g, 4 * y, 1) << x << "," << y;
      ASSERT_EQ(got.b, 100) << x << "," << y;
      ASSERT_EQ(got.a, 255) << x << "," << y;
    }
  }
}

TEST_F(CctvCaptureTest, GlReinitialisationStartsAFreshCamera) {
  CctvRig rig(64, 36);
  rig.params[kCctvPixelSize] = 0.0f;
  const Rgba8 a{200, 30, 30, 255}, b{30, 30, 200, 255};
  rig.setInputColor(a);
  rig.render(0.0);
  rig.effect().deinitGL();
  EXPECT_FALSE(rig.effect().cameraTarget().usable()) << "deinitGL releases the targets";
  ASSERT_TRUE(rig.effect().initGL());
  rig.setInputColor(b);
  rig.render(0.01);  // within the interval, yet the new targets start afresh
  EXPECT_TRUE(rig.effect().cameraTarget().usable());
  EXPECT_TRUE(uniformly(rig.camera(), b));
}

struct SizeChangeCase {
  const char* name;
  std::function<void(CctvRig&)> change;
  int cameraWidth, cameraHeight;  // after the change
  bool restarts;
};

void PrintTo(const SizeChangeCase& c, std::ostream* os) { *os << c.name; }

class CaptureSizeChangeTest : public GlTest,
                              public testing::WithParamInterface<SizeChangeCase> {};

TEST_P(CaptureSizeChangeTest, NewCameraSizeRestartsTheTrail) {
  const SizeChangeCase& c = GetParam();
  // 200x100 at "Pixel Size" 0.95: 1.346 output px per camera px, 148x74.
  CctvRig rig(200, 100);
  const Rgba8 a{200, 30, 30, 255}, b{30, 200, 30, 255}, fresh{30, 30, 200, 255};
  rig.setInputColor(a);
  rig.render(0.0);
  rig.setInputColor(b);
  rig.render(0.1);
  const std::vector<Rgba8> before = rig.camera();
  ASSERT_EQ(rig.cameraSize().width, 148);
  ASSERT_EQ(rig.cameraSize().height, 74);

  c.change(rig);
  rig.setInputColor(fresh);
  rig.render(0.11);  // within the interval: a held frame unless the camera restarts
  EXPECT_EQ(rig.cameraSize().width, c.cameraWidth);
  EXPECT_EQ(rig.cameraSize().height, c.cameraHeight);
  const Target& target = rig.effect().cameraTarget();
  EXPECT_EQ(target.texture.width, c.cameraWidth);
  EXPECT_EQ(target.texture.height, c.cameraHeight);
  if (c.restarts) {
    EXPECT_TRUE(uniformly(rig.camera(), fresh)) << "a new camera starts from the fresh picture";
  } else {
    EXPECT_TRUE(uniformly(rig.camera(), before[0])) << "the camera keeps holding its picture";
    rig.render(0.2);
    EXPECT_TRUE(blended(rig.camera(), fresh, before[0], 0.55f * 0.82f)) << "the trail goes on";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CaptureSizeChangeTest,
    testing::Values(
        SizeChangeCase{"PixelSize", [](CctvRig& r) { r.params[kCctvPixelSize] = 1.0f; }, 135, 67,
                       true},
        SizeChangeCase{"OutputSize", [](CctvRig& r) { r.resize(210, 100); }, 156, 74, true},
        // 0.95 -> 0.951: 1.3487 output px per camera px, still 148x74.
        SizeChangeCase{"TooSmallToMatter",
                       [](CctvRig& r) { r.params[kCctvPixelSize] = 0.951f; }, 148, 74, false}),
    [](const testing::TestParamInfo<SizeChangeCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace fx::test
