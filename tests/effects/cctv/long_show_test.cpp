// The CCTV look after ten hours of a show, through plugMain with the clock
// seam: the host calls every 1/60 s (or, to cover the hours cheaply, calls
// with a zero-sized viewport every half second, which advance the clock
// without drawing), and after 10 hours the look still animates as it did at
// the start: the noise changes at the camera rate, the rolling bar sits where
// its phase says and keeps moving, the camera takes new pictures at the set
// rate.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "effects/cctv/cctv.h"
#include "ffgl/abi.h"
#include "gl/gl.h"
#include "plugin/clock.h"
#include "plugin/fx_plugin.h"
#include "tests/support/gl_fixture.h"

// The plugin library's own entry point, linked in (effects/cctv/cctv_plugin.cpp).
extern "C" ffgl::Mixed plugMain(uint32_t functionCode, ffgl::Mixed inputValue, void* instanceId);

namespace fx::test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kOrigin = 7 * kSecond;  // any: the first reading is time 0
constexpr int kHostRate = 60;
constexpr std::int64_t kTenHoursOfFrames = std::int64_t{10} * 3600 * kHostRate;

std::int64_t gNow = 0;
std::int64_t fakeClock() { return gNow; }

using Picture = std::vector<std::uint8_t>;

int maxDifference(const Picture& a, const Picture& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

double shareDiffering(const Picture& a, const Picture& b) {
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    differing += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  }
  return static_cast<double>(differing) / static_cast<double>(a.size() / 4);
}

// Host frame k of the show is at k / 60 s, exactly in nanoseconds.
std::int64_t frameTime(std::int64_t k) { return kOrigin + k * kSecond / kHostRate; }
double showSeconds(std::int64_t k) { return static_cast<double>(frameTime(k) - kOrigin) / 1e9; }

class LongShowTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    gNow = kOrigin;
    setClockSourceForTesting(&fakeClock);
    glGenTextures(1, &input_);
    setInputGrey(200);
    makeOutputTarget(kWidth, kHeight, &output_, &framebuffer_);
    texture_ = {kWidth, kHeight, kWidth, kHeight, input_};
    record_ = {1, inputs_, framebuffer_};
    const ffgl::ViewportStruct viewport{0, 0, kWidth, kHeight};
    const ffgl::Mixed made = plugMain(ffgl::kInstantiateGL, ffgl::mixedFromPointer(&viewport), nullptr);
    ASSERT_NE(made.uintValue, ffgl::kFail);
    instance_ = made.pointerValue;
  }

  void TearDown() override {
    if (instance_) plugMain(ffgl::kDeinstantiateGL, ffgl::mixedFromUint(0), instance_);
    deleteOutputTarget(&output_, &framebuffer_);
    glDeleteTextures(1, &input_);
    setClockSourceForTesting(nullptr);
    GlTest::TearDown();
  }

  void setInputGrey(std::uint8_t level) {
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4, level);
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    glBindTexture(GL_TEXTURE_2D, input_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  void set(int index, float value) {
    ffgl::SetParameterStruct request{};
    request.parameterNumber = static_cast<uint32_t>(index);
    request.newParameterValue = ffgl::mixedFromUint(0);
    std::memcpy(&request.newParameterValue.uintValue, &value, sizeof value);
    ASSERT_EQ(plugMain(ffgl::kSetParameter, ffgl::mixedFromPointer(&request), instance_).uintValue, ffgl::kSuccess);
  }

  bool resize(uint32_t width, uint32_t height) {
    const ffgl::ViewportStruct viewport{0, 0, width, height};
    return plugMain(ffgl::kResize, ffgl::mixedFromPointer(&viewport), instance_).uintValue == ffgl::kSuccess;
  }

  bool process() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, kWidth, kHeight);
    return plugMain(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&record_), instance_).uintValue == ffgl::kSuccess;
  }

  // Host frame `frame_`, then the clock moves on to the next one.
  Picture frame() {
    gNow = frameTime(frame_++);
    EXPECT_TRUE(process());
    return readRgba8(framebuffer_, kWidth, kHeight);
  }

  std::vector<Picture> frames(int count) {
    std::vector<Picture> pictures;
    for (int i = 0; i < count; ++i) pictures.push_back(frame());
    return pictures;
  }

  // The show goes on for `count` host frames without pictures: the host
  // keeps calling every half second (so the effect's time never restarts)
  // while its output has no size.
  void showGoesOn(std::int64_t count) {
    ASSERT_TRUE(resize(0, kHeight));
    const std::int64_t end = frame_ + count;
    for (; frame_ < end; frame_ += kHostRate / 2) {
      gNow = frameTime(frame_);
      ASSERT_FALSE(process());
    }
    frame_ = end;
    ASSERT_TRUE(resize(kWidth, kHeight));
  }

  // How many frames differ from the one before them; whether each change
  // renews most of the picture.
  static int changes(const std::vector<Picture>& pictures, bool* allWhole) {
    int count = 0;
    *allWhole = true;
    for (size_t i = 1; i < pictures.size(); ++i) {
      const double share = shareDiffering(pictures[i], pictures[i - 1]);
      if (share == 0.0) continue;
      ++count;
      *allWhole = *allWhole && share > 0.5;
    }
    return count;
  }

  GLuint input_ = 0;
  GLuint output_ = 0;
  GLuint framebuffer_ = 0;
  ffgl::TextureStruct texture_{};
  ffgl::TextureStruct* inputs_[1] = {&texture_};
  ffgl::ProcessOpenGLStruct record_{};
  void* instance_ = nullptr;
  std::int64_t frame_ = 0;  // the next host frame
};

// The bar passes once every 12.5 s: ten hours are a whole number of passes,
// so ten hours on the bar is where it was at the same time of the start, and
// a clock that restarted would put it elsewhere.
TEST_F(LongShowTest, RollingBarSitsWhereItsPhaseSaysAndMoves) {
  set(kCctvNoise, 0.0f);
  set(kCctvGhosting, 0.0f);
  set(kCctvRaster, 1.0f);
  // At 6.25 s and 7.5 s the bar crosses the upper and the middle part.
  const int upper = 375;
  const int middle = 450;
  const std::vector<Picture> start = frames(middle + 1);

  showGoesOn(kTenHoursOfFrames - frame_);
  ASSERT_EQ(frame_, kTenHoursOfFrames);
  const std::vector<Picture> late = frames(middle + 1);

  // Where its phase says: the picture of the start (the time, single
  // precision in the shader, costs at most a step of the bar's soft edge).
  EXPECT_LE(maxDifference(late[upper], start[upper]), 2);
  EXPECT_LE(maxDifference(late[middle], start[middle]), 2);
  // And it moves.
  EXPECT_GT(maxDifference(late[middle], late[upper]), 4);
  EXPECT_GT(maxDifference(start[middle], start[upper]), 4);
}

// "Frame Rate" values whose camera interval is not a whole number of host
// frames (where it is, the rounding of the frame times decides between two
// counts): 14.1, 27.6 and 54.6 camera frames per second.
class CameraRate : public LongShowTest, public ::testing::WithParamInterface<float> {
 protected:
  float rate() const { return 6.0f + 54.0f * GetParam(); }  // as the look computes it
};

// The noise field is renewed whenever the camera frame index (show time x
// rate) moves on: as many times in two seconds of frames at the start as ten
// hours on.
TEST_P(CameraRate, NoiseChangesAtTheCameraRateAfterTenHours) {
  set(kCctvNoise, 1.0f);
  set(kCctvRaster, 0.0f);
  set(kCctvGhosting, 0.0f);
  set(kCctvFrameRate, GetParam());
  auto expectedChanges = [&](std::int64_t first, int count) {
    int n = 0;
    for (std::int64_t k = first + 1; k < first + count; ++k) {
      n += std::floor(showSeconds(k) * rate()) != std::floor(showSeconds(k - 1) * rate());
    }
    return n;
  };
  constexpr int kFrames = 2 * kHostRate + 1;

  bool whole = false;
  const int expectedAtStart = expectedChanges(frame_, kFrames);
  EXPECT_NEAR(changes(frames(kFrames), &whole), expectedAtStart, 1);
  EXPECT_TRUE(whole);

  showGoesOn(kTenHoursOfFrames);
  const int expectedLate = expectedChanges(frame_, kFrames);
  EXPECT_NEAR(changes(frames(kFrames), &whole), expectedLate, 1);
  EXPECT_TRUE(whole);
}

// The camera takes a new picture once its interval has passed since the last
// one: on a steady 60 Hz host every ceil(60 / rate)-th frame. With a new input
// picture on every host frame, the output changes exactly then.
TEST_P(CameraRate, CameraTakesPicturesAtTheSetRateAfterTenHours) {
  set(kCctvNoise, 0.0f);
  set(kCctvRaster, 0.0f);
  set(kCctvGhosting, 0.0f);
  set(kCctvFrameRate, GetParam());
  const int framesPerPicture = static_cast<int>(std::ceil(kHostRate / static_cast<double>(rate())));
  constexpr int kFrames = 2 * kHostRate + 1;

  auto pictureChanges = [&] {
    std::vector<Picture> pictures;
    for (int i = 0; i < kFrames; ++i) {
      // Mid-greys: each level stays distinct through the contrast and grade.
      setInputGrey(static_cast<std::uint8_t>(60 + i));
      pictures.push_back(frame());
    }
    bool whole = false;
    const int n = changes(pictures, &whole);
    EXPECT_TRUE(whole);
    return n;
  };
  const int expected = (kFrames - 1) / framesPerPicture;
  EXPECT_NEAR(pictureChanges(), expected, 1);
  showGoesOn(kTenHoursOfFrames);
  EXPECT_NEAR(pictureChanges(), expected, 1);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, CameraRate, ::testing::Values(0.15f, 0.4f, 0.9f));

}  // namespace
}  // namespace fx::test
