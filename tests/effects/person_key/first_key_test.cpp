// Time to the first key, counted in frames: the Person Key, linked in and
// driven through plugMain as a host drives it, with frames 1/60 s apart both
// on the plugin's clock (the clock seam) and in real time (the worker gets the
// time a host at 60 frames a second gives it). A key is there once the
// person's pixels are opaque ("Background" 0: before the first result the
// whole layer is transparent). It must be there within kFirstKeyFrames frames
// of the instance being made, and again after the host destroys the instance
// and makes a new one (hosts that remake their instances when the output
// size changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "ffgl/abi.h"
#include "gl/gl.h"
#include "plugin/clock.h"
#include "tests/subject/test_pictures.h"
#include "tests/support/gl_fixture.h"

// The plugin library's own entry point, linked in (effects/person_key/person_key_plugin.cpp).
extern "C" ffgl::Mixed plugMain(uint32_t functionCode, ffgl::Mixed inputValue, void* instanceId);

namespace fx::test {
namespace {

// Frames drawn before the key, at most, after a start. Sanitizer builds run
// the networks and the software rasteriser many times slower; there the test
// checks the threads, not the speed, and allows what such a build needs.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kFirstKeyFrames = 120;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr int kFirstKeyFrames = 120;
#else
constexpr int kFirstKeyFrames = 3;
#endif
#else
constexpr int kFirstKeyFrames = 3;
#endif
// Frames drawn before giving up on a start that never keys.
constexpr int kMaxFrames = 600;
// The bound is on the plugin's own latency, but the frames are counted in
// real time: on a machine busy with other work the worker may get no CPU for
// a few frames. A pair of starts is measured again, up to kAttempts times,
// and each start's fewest frames count. A plugin slow to key by its own
// making (a frame of delay in the capture or the hand-over, a worker that
// starts late) is as slow on every attempt.
constexpr int kAttempts = 3;

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kFrameInterval = kSecond / 60;

std::int64_t gNow = 0;
std::int64_t fakeClock() {
  return gNow;
}

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

// How a host starts the effect and then makes it again.
struct FirstKeyCase {
  const char* name;
  Size first;   // the instance made when the effect is switched on
  Size second;  // the instance made again afterwards
};

const FirstKeyCase kCases[] = {
    {"Remade", {640, 360}, {640, 360}},             // a host that remakes the same instance
    {"RemadeAtANewSize", {640, 360}, {1280, 720}},  // a host that remakes its instances on a resize
    {"SquareOutput", {360, 360}, {360, 360}},       // the square network
    {"FromWideToSquare", {640, 360}, {360, 360}},   // a start that needs the other network
};

class PersonKeyFirstKey : public GlTest, public ::testing::WithParamInterface<FirstKeyCase> {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    gNow = 5 * kSecond;
    setClockSourceForTesting(&fakeClock);
    const RgbPicture photo = loadSourcePicture("assets/demo.png");
    ASSERT_FALSE(photo.rgb.empty());
    // The photo, opaque (so premultiplied as it is), bottom row first.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(photo.width) * photo.height * 4, 255);
    for (int y = 0; y < photo.height; ++y) {
      for (int x = 0; x < photo.width; ++x) {
        const std::uint8_t* s = &photo.rgb[(static_cast<std::size_t>(photo.height - 1 - y) * photo.width + x) * 3];
        std::copy(s, s + 3, &pixels[(static_cast<std::size_t>(y) * photo.width + x) * 4]);
      }
    }
    glGenTextures(1, &input_);
    glBindTexture(GL_TEXTURE_2D, input_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, photo.width, photo.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    texture_ = {static_cast<uint32_t>(photo.width), static_cast<uint32_t>(photo.height),
                static_cast<uint32_t>(photo.width), static_cast<uint32_t>(photo.height), input_};
  }

  void TearDown() override {
    destroyInstance();
    glDeleteTextures(1, &input_);
    setClockSourceForTesting(nullptr);
    GlTest::TearDown();
  }

  void destroyInstance() {
    if (instance_) plugMain(ffgl::kDeinstantiateGL, ffgl::mixedFromUint(0), instance_);
    instance_ = nullptr;
    deleteOutputTarget(&output_, &framebuffer_);
  }

  // Makes an instance for an output of `size`, as a host does when the
  // effect is switched on, and returns the frames drawn before the one that
  // showed the key, or -1 when it never came. The host draws at 60 frames a
  // second, each frame at the start of a 1/60 s interval, the first in the
  // interval the instance is made in; after a frame that ran late (making
  // the instance included) it waits for the next interval, as a host does
  // that keeps to the display's refresh. The plugin's clock reads the
  // interval's start. msToKey: real time from making the instance to the end
  // of the keyed frame.
  int framesToFirstKey(Size size, double* msToKey) {
    destroyInstance();
    size_ = size;
    makeOutputTarget(static_cast<int>(size.width), static_cast<int>(size.height), &output_, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::int64_t clockAtStart = gNow;
    const ffgl::ViewportStruct viewport{0, 0, size.width, size.height};
    const ffgl::Mixed made = plugMain(ffgl::kInstantiateGL, ffgl::mixedFromPointer(&viewport), nullptr);
    if (made.uintValue == ffgl::kFail || made.pointerValue == nullptr) return -1;
    instance_ = made.pointerValue;

    std::int64_t interval = 0;
    for (int frame = 0; frame < kMaxFrames; ++frame) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(kFrameInterval * interval));
      gNow = clockAtStart + kFrameInterval * interval;
      if (!process()) return -1;
      const bool keyed = personOpaque();
      const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      if (keyed) {
        *msToKey = static_cast<double>(elapsed) / 1e6;
        return frame;
      }
      interval = std::max(interval + 1, (elapsed + kFrameInterval - 1) / kFrameInterval);
    }
    return -1;
  }

  bool process() {
    ffgl::TextureStruct* inputs[1] = {&texture_};
    ffgl::ProcessOpenGLStruct record{1, inputs, framebuffer_};
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, static_cast<GLsizei>(size_.width), static_cast<GLsizei>(size_.height));
    return plugMain(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&record), instance_).uintValue == ffgl::kSuccess;
  }

  // The demo's astronaut stands left of the middle: her face (two fifths
  // across, a quarter down) and her body (middle, three quarters down).
  bool personOpaque() {
    const auto alphaAt = [&](std::uint32_t x, std::uint32_t yFromTop) {
      std::uint8_t rgba[4] = {};
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
      glReadPixels(static_cast<GLint>(x), static_cast<GLint>(size_.height - 1 - yFromTop), 1, 1, GL_RGBA,
                   GL_UNSIGNED_BYTE, rgba);
      return rgba[3];
    };
    return alphaAt(size_.width * 2 / 5, size_.height / 4) == 255 &&
           alphaAt(size_.width / 2, size_.height * 3 / 4) == 255;
  }

  GLuint input_ = 0, output_ = 0, framebuffer_ = 0;
  ffgl::TextureStruct texture_{};
  Size size_{0, 0};
  void* instance_ = nullptr;
};

TEST_P(PersonKeyFirstKey, KeyedWithinAFewFramesOfEveryStart) {
  const FirstKeyCase& c = GetParam();
  int first = kMaxFrames, again = kMaxFrames;
  for (int attempt = 1; attempt <= kAttempts && std::max(first, again) > kFirstKeyFrames; ++attempt) {
    double firstMs = 0.0, againMs = 0.0;
    const int firstNow = framesToFirstKey(c.first, &firstMs);
    ASSERT_GE(firstNow, 0) << "no key after the instance was made";
    const int againNow = framesToFirstKey(c.second, &againMs);
    ASSERT_GE(againNow, 0) << "no key after the instance was made again";
    first = std::min(first, firstNow);
    again = std::min(again, againNow);
    std::printf(
        "attempt %d: first key %d frames (%.0f ms) after the instance was made, %d frames (%.0f ms) after it "
        "was made again\n",
        attempt, firstNow, firstMs, againNow, againMs);
  }
  EXPECT_LE(first, kFirstKeyFrames) << "frames without the key after the instance was made";
  EXPECT_LE(again, kFirstKeyFrames) << "frames without the key after the instance was made again";
}

INSTANTIATE_TEST_SUITE_P(Starts, PersonKeyFirstKey, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FirstKeyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace fx::test
