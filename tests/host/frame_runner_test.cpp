// The host library driving the shipped plugin as a VJ host does. The bypass
// ("Mix" 0) copies the input unchanged, which makes the whole host path
// checkable to the byte: upload (flip, premultiply, sub-rectangle of a larger
// texture), the process call, and the readback (flip back).
#include <cmath>

#include "gl/gl.h"
#include "host/ffgl_host.h"
#include "tests/support/gl_fixture.h"

namespace fx::host {
namespace {

// Drives the plugin through the host library's whole path and checks what comes back, from exact
// bytes to parameter tables and leftover GL state. The fixture loads the plugin for each test
// after the base fixture's own set-up. A test then makes an instance, wraps it in a FrameRunner
// and calls setInput, renderFrame and readOutput in that order. Instances and runners are locals
// of the test body, so they are destroyed before the plugin_ they came from.
class FrameRunnerTest : public test::GlTest {
 protected:
  void SetUp() override {
    test::GlTest::SetUp();
    std::string error;
    plugin_ = Plugin::load(FX_CCTV_PLUGIN, &error);
    ASSERT_NE(plugin_, nullptr) << error;
    mix_ = plugin_->findParam("Mix");
    // A fatal failure in SetUp keeps the test body from running, so the tests can cast mix_ to
    // uint32_t without meeting -1.
    ASSERT_GE(mix_, 0);
  }
  std::unique_ptr<Instance> makeInstance(uint32_t w, uint32_t h) {
    std::string error;
    auto instance = Instance::create(*plugin_, w, h, &error);
    // ASSERT_NE needs a function returning void, so a failure is only recorded here and each
    // caller asserts on the pointer again.
    EXPECT_NE(instance, nullptr) << error;
    return instance;
  }

  std::unique_ptr<Plugin> plugin_;
  int mix_ = -1;
};

// Odd-sized, every pixel different, alpha from 0 to 255 across it.
Image gradientPicture(int w, int h) {
  Image image;
  image.resize(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.pixel(x, y);
      // At 37x23 red reaches 36 * 7 = 252 and green 22 * 11 = 242, so neither wraps and the pair
      // identifies the pixel. Blue may wrap: (36 + 22) * 5 = 290 is stored as 34.
      p[0] = static_cast<uint8_t>(x * 7);
      p[1] = static_cast<uint8_t>(y * 11);
      p[2] = static_cast<uint8_t>((x + y) * 5);
      // Runs from 0 in the first column to 255 in the last, with 18 * 255 / 36 = 127 in the middle
      // of 37. The width must be at least 2, or this divides by zero.
      p[3] = static_cast<uint8_t>((x * 255) / (w - 1));
    }
  }
  return image;
}

TEST_F(FrameRunnerTest, BypassReturnsThePremultipliedPictureUpright) {
  const Image picture = gradientPicture(37, 23);
  Image expected = picture;
  premultiplyAlpha(&expected);
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "texture of the picture's size" : "larger texture");
    auto instance = makeInstance(37, 23);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setParam(static_cast<uint32_t>(mix_), 0.0f));
    FrameRunner runner(*instance);
    UploadOptions options;
    options.exactSize = exact;
    ASSERT_TRUE(runner.setInput(picture, options));
    // Without exactSize the texture is larger than the picture, 64x32 for 37x23, so the plugin
    // must sample only the part that holds the picture.
    EXPECT_EQ(runner.input().record().hardwareWidth, exact ? 37u : 64u);
    EXPECT_EQ(runner.input().record().hardwareHeight, exact ? 23u : 32u);
    ASSERT_TRUE(runner.renderFrame(0.0));
    Image out;
    ASSERT_TRUE(runner.readOutput(&out));
    ASSERT_EQ(out.width, 37);
    ASSERT_EQ(out.height, 23);
    int wrong = 0;
    // Counting the differing bytes gives one failure with a total instead of one for each byte.
    for (size_t i = 0; i < out.pixels.size(); ++i) wrong += out.pixels[i] != expected.pixels[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(out.pixel(36, 0)[3], 255);  // top-right: opaque, not flipped
    EXPECT_EQ(out.pixel(0, 22)[3], 0);

    Image bottomFirst;
    ASSERT_TRUE(runner.readOutput(&bottomFirst, false));
    // Row 0 read bottom first is row 22 read top first. Green there is about 33 after
    // premultiplying (242 at alpha 35) but 0 in the top row, so a flip in the wrong direction
    // shows.
    EXPECT_EQ(bottomFirst.pixel(5, 0)[1], expected.pixel(5, 22)[1]);
  }
}

TEST_F(FrameRunnerTest, ResizeChangesTheNextFrameSize) {
  auto instance = makeInstance(64, 48);
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setParam(static_cast<uint32_t>(mix_), 0.0f));  // the plain copy
  FrameRunner runner(*instance);
  ASSERT_TRUE(runner.setInput(makeTestCard(64, 48)));
  ASSERT_TRUE(runner.renderFrame(0.0));
  // The input is not set again, so the 64x48 picture has to serve the 20x10 frame too.
  ASSERT_TRUE(runner.resize(20, 10));
  EXPECT_EQ(instance->width(), 20u);
  ASSERT_TRUE(runner.renderFrame(0.02));
  Image out;
  ASSERT_TRUE(runner.readOutput(&out));
  EXPECT_EQ(out.width, 20);
  EXPECT_EQ(out.height, 10);
  int opaque = 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) opaque += out.pixel(x, y)[3] == 255;
  EXPECT_EQ(opaque, 200);  // drawn over the whole new size
}

TEST_F(FrameRunnerTest, NoInputMeansNoFrame) {
  auto instance = makeInstance(16, 16);
  ASSERT_NE(instance, nullptr);
  FrameRunner runner(*instance);
  EXPECT_FALSE(runner.renderFrame(0.0));
}

TEST_F(FrameRunnerTest, ParameterQueriesReadThePluginsTable) {
  const std::vector<ParamInfo> params = plugin_->readParams();
  // Fatal, because the checks below index up to params[8].
  ASSERT_EQ(params.size(), 9u);
  EXPECT_EQ(params[0].name, "Pixel Size");
  EXPECT_EQ(params[0].group, "Look");  // copied without a terminator
  EXPECT_EQ(params[8].name, "Mix");
  EXPECT_EQ(params[8].group, "Mix");
  EXPECT_EQ(params[8].type, ptype::kStandard);
  EXPECT_FLOAT_EQ(params[8].defaultValue, 1.0f);
  EXPECT_FLOAT_EQ(params[0].defaultValue, 0.95f);
  EXPECT_FLOAT_EQ(params[0].rangeMin, 0.0f);
  EXPECT_FLOAT_EQ(params[0].rangeMax, 1.0f);
  EXPECT_TRUE(params[0].options.empty());

  // Names match exactly and case-sensitively.
  EXPECT_EQ(plugin_->findParam("Frame Rate"), 6);
  EXPECT_EQ(plugin_->findParam("frame rate"), -1);
  EXPECT_EQ(plugin_->findParam("Frame Rate "), -1);
  EXPECT_EQ(plugin_->findParam(""), -1);
}

TEST_F(FrameRunnerTest, InstanceParametersByNameAndDisplayText) {
  auto instance = makeInstance(16, 16);
  ASSERT_NE(instance, nullptr);
  std::string error;
  EXPECT_TRUE(instance->setParam("Ghosting", 0.25f, &error)) << error;
  // Starts outside the parameter's range, so a call that succeeds without writing the value is
  // noticed.
  float value = -1.0f;
  // Set by name and read by index, which ties "Ghosting" to index 1.
  ASSERT_TRUE(instance->param(1, &value));
  EXPECT_FLOAT_EQ(value, 0.25f);
  EXPECT_EQ(instance->displayText(1), "25 %");
  EXPECT_TRUE(instance->setParam("Frame Rate", 1.0f));
  EXPECT_EQ(instance->displayText(6), "60 fps");  // 6 + 54 * 1

  EXPECT_FALSE(instance->setParam("ghosting", 0.5f, &error));
  EXPECT_EQ(error, "unknown parameter \"ghosting\"");
  EXPECT_FALSE(instance->setParam(9u, 0.5f));  // one past the last
  // Index 0 exists, so it is the NaN that must be refused.
  EXPECT_FALSE(instance->setParam(0u, std::nanf("")));
}

TEST_F(FrameRunnerTest, GlStateCheckSeesWhatAPluginLeftBehind) {
  auto instance = makeInstance(32, 32);
  ASSERT_NE(instance, nullptr);
  FrameRunner runner(*instance);
  ASSERT_TRUE(runner.setInput(makeTestCard(32, 32)));
  ASSERT_TRUE(runner.renderFrame(0.0));
  // The baseline: after a normal frame nothing differs, so what is found later comes from the
  // changes made below.
  EXPECT_EQ(describeGlStateDifferences(runner.output().framebuffer()), "");

  // What a careless plugin might leave: a texture on unit 3, blending on.
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, runner.input().record().handle);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_BLEND);
  const std::string found = describeGlStateDifferences(runner.output().framebuffer());
  EXPECT_NE(found.find("unit 3"), std::string::npos) << found;
  EXPECT_NE(found.find("blend="), std::string::npos) << found;
  // The runner's framebuffer is still bound, so naming 0 as the expected one must be reported.
  EXPECT_NE(describeGlStateDifferences(0).find("draw framebuffer"), std::string::npos);
  glDisable(GL_BLEND);
  // glBindTexture acts on the active unit, so unit 3 is selected to clear it before unit 0 is made
  // active again.
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace
}  // namespace fx::host
