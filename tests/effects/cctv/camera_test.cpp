// Camera image sizes for output sizes and "Pixel Size" values, including the
// cases where 32-bit float arithmetic decides the truncation.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "effects/cctv/camera.h"

namespace fx {
namespace {

struct SizeCase {
  int width;
  int height;
  float pixelSize;
  int captureWidth;
  int captureHeight;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " at " << c.pixelSize;
}

class CaptureSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(CaptureSizeTest, MatchesExpectedSize) {
  const SizeCase& c = GetParam();
  const CaptureSize size = cctvCaptureSize(c.width, c.height, c.pixelSize);
  EXPECT_EQ(size.width, c.captureWidth);
  EXPECT_EQ(size.height, c.captureHeight);
}

// Expected sizes worked out by hand: s = (15 p^2 + 1) * min(W, H) / 1080,
// W / max(s, 1) and H / max(s, 1) truncated, at least 8.
INSTANTIATE_TEST_SUITE_P(
    Outputs, CaptureSizeTest,
    testing::Values(
        // Full HD across the range: 14.5375, 3.4, 16 and 1 output px per camera px.
        SizeCase{1920, 1080, 0.95f, 132, 74}, SizeCase{1920, 1080, 0.4f, 564, 317},
        SizeCase{1920, 1080, 1.0f, 120, 67}, SizeCase{1920, 1080, 0.0f, 1920, 1080},
        // The camera's short side does not depend on the output size.
        SizeCase{1280, 720, 0.95f, 132, 74}, SizeCase{3840, 2160, 0.95f, 132, 74},
        // 4K at the smallest pixel: two output pixels per camera pixel.
        SizeCase{3840, 2160, 0.0f, 1920, 1080},
        // Portrait swaps the sides.
        SizeCase{1080, 1920, 0.95f, 74, 132},
        // Small outputs: one camera pixel never gets smaller than one output pixel.
        SizeCase{64, 36, 0.0f, 64, 36}, SizeCase{64, 36, 0.5f, 64, 36},
        SizeCase{64, 36, 1.0f, 64, 36},
        // Sides below 8 are raised to 8.
        SizeCase{4, 4, 0.95f, 8, 8}, SizeCase{1920, 6, 0.95f, 1920, 8},
        // Float truncation edge: 1280 / 4.2666669 = 299.99998 in float.
        SizeCase{1920, 1080, 0.6f, 300, 168}, SizeCase{1280, 720, 0.6f, 299, 168},
        // The largest side a host's viewport can claim: 2^31 - 1 is 2^31 in
        // float, past the int range (found by the plugMain fuzzer; converting
        // it was undefined).
        SizeCase{2147483647, 1, 0.95f, 2147483647, 8}, SizeCase{1, 2147483647, 0.0f, 8, 2147483647}),
    [](const testing::TestParamInfo<SizeCase>& info) {
      const SizeCase& c = info.param;
      return std::to_string(c.width) + "x" + std::to_string(c.height) + "_pixel" +
             std::to_string(static_cast<int>(c.pixelSize * 100.0f + 0.5f));
    });

TEST(CameraClockTest, IntervalRunsFromOneSixthToOneSixtiethSecond) {
  EXPECT_DOUBLE_EQ(cctvCameraInterval(0.0f), 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(cctvCameraInterval(1.0f), 1.0 / 60.0);
  // Default 0.4: 27.6 pictures per second, the rate computed in float.
  EXPECT_DOUBLE_EQ(cctvCameraInterval(0.4f), 1.0 / static_cast<double>(54.0f * 0.4f + 6.0f));
  EXPECT_NEAR(cctvCameraInterval(0.4f), 1.0 / 27.6, 1e-6);
}

// The noise field index at a frame time: the camera-rate frame count, exact
// also hours into a show, wrapped at 4096.
TEST(CameraClockTest, NoiseFrameCountsCameraFramesWrappedAt4096) {
  struct Case {
    double time;
    float frameRate;
    float want;
  };
  const Case cases[] = {
      {0.0, 0.0f, 0.0f},
      {0.17, 0.0f, 1.0f},     // 6 per second: the second field starts at 1/6 s
      {0.016, 1.0f, 0.0f},    // 60 per second
      {0.017, 1.0f, 1.0f},
      {68.4083, 1.0f, 8.0f},  // field 4104 wraps to 8
      // Ten hours on, half a field after field 2160000 (= 527 * 4096 + 1408)
      // and after the next one: a 32-bit float time cannot tell these apart
      // from their neighbours reliably.
      {36000.0 + 1.0 / 120.0, 1.0f, 1408.0f},
      {36000.0 + 3.0 / 120.0, 1.0f, 1409.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(cctvNoiseFrame(c.time, c.frameRate), c.want);
  }
}

}  // namespace
}  // namespace fx
