// The Person Key ten hours into a show, through plugMain with the clock seam:
// the host calls every half second with a zero-sized viewport for ten hours
// of clock time (the clock advances, nothing is drawn), then draws frames
// 1/60 s apart. The analysis must still key the picture and follow it: the
// capture gate, the take-over and the smoothing all work on the clock, which
// never restarts.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffgl/abi.h"
#include "gl/gl.h"
#include "plugin/clock.h"
#include "tests/subject/test_pictures.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/patience.h"

// The plugin library's own entry point, linked in (effects/person_key/person_key_plugin.cpp).
extern "C" ffgl::Mixed plugMain(uint32_t functionCode, ffgl::Mixed inputValue, void* instanceId);

namespace fx::test {
namespace {

constexpr int kSide = 128;
constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kTenHours = std::int64_t{10} * 3600 * kSecond;

std::int64_t gNow = 0;
std::int64_t fakeClock() { return gNow; }

class PersonKeyLongShow : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    gNow = 5 * kSecond;
    setClockSourceForTesting(&fakeClock);
    photo_ = loadSourcePicture("assets/demo.png");
    ASSERT_FALSE(photo_.rgb.empty());
    glGenTextures(1, &input_);
    setInput(false);
    makeOutputTarget(kSide, kSide, &output_, &framebuffer_);
    texture_ = {static_cast<uint32_t>(photo_.width), static_cast<uint32_t>(photo_.height),
                static_cast<uint32_t>(photo_.width), static_cast<uint32_t>(photo_.height), input_};
    record_ = {1, inputs_, framebuffer_};
    const ffgl::ViewportStruct viewport{0, 0, kSide, kSide};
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

  // The photo (opaque, so premultiplied as it is), or its mirror image.
  void setInput(bool mirrored) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(photo_.width) * photo_.height * 4, 255);
    for (int y = 0; y < photo_.height; ++y) {
      for (int x = 0; x < photo_.width; ++x) {
        const int sx = mirrored ? photo_.width - 1 - x : x;
        const std::uint8_t* s = &photo_.rgb[(static_cast<std::size_t>(photo_.height - 1 - y) * photo_.width + sx) * 3];
        std::copy(s, s + 3, &pixels[(static_cast<std::size_t>(y) * photo_.width + x) * 4]);
      }
    }
    glBindTexture(GL_TEXTURE_2D, input_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, photo_.width, photo_.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  bool process(uint32_t side) {
    const ffgl::ViewportStruct viewport{0, 0, side, side};
    plugMain(ffgl::kResize, ffgl::mixedFromPointer(&viewport), instance_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, kSide, kSide);
    return plugMain(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&record_), instance_).uintValue == ffgl::kSuccess;
  }

  std::vector<std::uint8_t> output() {
    std::vector<std::uint8_t> pixels(kSide * kSide * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  // Alpha at (x, y) of the output, y from the top of the picture.
  static std::uint8_t alphaAt(const std::vector<std::uint8_t>& pixels, int x, int yFromTop) {
    return pixels[(static_cast<std::size_t>(kSide - 1 - yFromTop) * kSide + x) * 4 + 3];
  }

  // Frames 1/60 s of clock apart, with real time for the worker, until the
  // key has the person on the given side; false when it never did.
  bool keyUntil(bool personOnTheLeft) {
    for (const Patience patience; !patience.exhausted();) {
      gNow += kSecond / 60;
      if (!process(kSide)) return false;
      const std::vector<std::uint8_t> pixels = output();
      // The demo's astronaut stands left of the middle; her head is the
      // picture's top third, left of centre; the top corner behind her is
      // background.
      const int face = personOnTheLeft ? kSide * 2 / 5 : kSide - 1 - kSide * 2 / 5;
      const int corner = personOnTheLeft ? kSide - 2 : 1;
      if (alphaAt(pixels, face, kSide / 4) == 255 && alphaAt(pixels, corner, 1) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  RgbPicture photo_;
  GLuint input_ = 0, output_ = 0, framebuffer_ = 0;
  ffgl::TextureStruct texture_{};
  ffgl::TextureStruct* inputs_[1] = {&texture_};
  ffgl::ProcessOpenGLStruct record_{};
  void* instance_ = nullptr;
};

TEST_F(PersonKeyLongShow, StillKeysAndFollowsTheCameraTenHoursIn) {
  ASSERT_TRUE(keyUntil(true)) << "no key at the start of the show";
  // Ten hours: calls with a zero-sized viewport advance the clock only.
  for (std::int64_t t = 0; t < kTenHours; t += kSecond / 2) {
    gNow += kSecond / 2;
    EXPECT_FALSE(process(0));
  }
  ASSERT_TRUE(keyUntil(true)) << "no key ten hours in";
  // The picture changes: new captures and results must follow it.
  setInput(true);
  EXPECT_TRUE(keyUntil(false)) << "the key did not follow the picture ten hours in";
}

}  // namespace
}  // namespace fx::test
