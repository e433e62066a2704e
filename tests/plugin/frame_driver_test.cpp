// The frame driver seen from a host, through the probe plugin: bypass, the
// "Mix" threshold, effect resets, refused frames and the GL state handed back.
#include <cstring>

#include "gl/gl.h"
#include "tests/plugin/probe_support.h"

namespace fx::test {
namespace {

// Probe mode 2 writes (resets, renders, frame number mod 256, frame / 256).
constexpr int kCounters = 2;

class FrameDriverTest : public ProbeTest {};

TEST_F(FrameDriverTest, BypassCopiesTheUsedPartOfTheInputExactly) {
  // 37x23 inside a 64x32 texture: maxU 37/64, maxV 23/32.
  makeInstance(37, 23);
  const host::Image picture = randomPicture(37, 23, 7);
  host::UploadOptions raw;
  raw.premultiply = false;  // the bytes as they are, alpha included
  ASSERT_TRUE(runner_->setInput(picture, raw));
  ASSERT_EQ(runner_->input().record().hardwareWidth, 64u);
  ASSERT_EQ(runner_->input().record().hardwareHeight, 32u);

  set(kProbeMix, 0.002f);
  ASSERT_TRUE(runner_->renderFrameNoTime(true));
  ASSERT_TRUE(runner_->readOutput(&output_));
  ASSERT_EQ(output_.width, 37);
  ASSERT_EQ(output_.height, 23);
  int differing = 0;
  for (size_t i = 0; i < picture.pixels.size(); ++i) differing += output_.pixels[i] != picture.pixels[i];
  EXPECT_EQ(differing, 0);
}

TEST_F(FrameDriverTest, MixAtThresholdBypassesAndJustAboveRenders) {
  set(kProbe, probeMode(kCounters));
  set(kProbeMix, 0.002f);
  frame();  // bypass: the effect is not called
  set(kProbeMix, 0.0021f);
  frame();  // effect frame: reset (after the bypass), then render
  set(kProbeMix, 1.0f);
  EXPECT_EQ(frame(), (Rgba{1, 2, 2, 0}));  // 1 reset, 2 renders, frame number 2
}

TEST_F(FrameDriverTest, EffectIsResetExactlyOnceAfterBypassFrames) {
  set(kProbe, probeMode(kCounters));
  EXPECT_EQ(frame(), (Rgba{0, 1, 0, 0}));  // no reset before the first frame
  EXPECT_EQ(frame(), (Rgba{0, 2, 1, 0}));
  set(kProbeMix, 0.0f);
  for (int i = 0; i < 5; ++i) frame();
  set(kProbeMix, 1.0f);
  EXPECT_EQ(frame(), (Rgba{1, 3, 7, 0}));
  EXPECT_EQ(frame(), (Rgba{1, 4, 8, 0}));
  set(kProbeMix, 0.0f);
  frame();
  set(kProbeMix, 1.0f);
  EXPECT_EQ(frame(), (Rgba{2, 5, 10, 0}));
}

TEST_F(FrameDriverTest, FrameNumberPassesOneByte) {
  set(kProbe, probeMode(kCounters));
  Rgba last{};
  for (int i = 0; i < 258; ++i) last = frame();
  EXPECT_EQ(last[2], 257 % 256);
  EXPECT_EQ(last[3], 1);
}

TEST_F(FrameDriverTest, BadRecordsFailWithoutDrawingOrCountingFrames) {
  set(kProbe, probeMode(kCounters));
  EXPECT_EQ(frame(), (Rgba{0, 1, 0, 0}));

  const host::TextureRecord good = runner_->input().record();
  host::TextureRecord texture = good;
  host::TextureRecord* inputs[1] = {&texture};
  host::TextureRecord* nullInput[1] = {nullptr};
  struct Case {
    const char* what;
    host::ProcessRecord record;
    host::TextureRecord texture;
  };
  host::TextureRecord noHandle = good;
  noHandle.handle = 0;
  host::TextureRecord noWidth = good;
  noWidth.hardwareWidth = 0;
  host::TextureRecord noHeight = good;
  noHeight.hardwareHeight = 0;
  const uint32_t fbo = runner_->output().framebuffer();
  const Case cases[] = {
      {"no inputs", {0, inputs, fbo}, good},
      {"null input list", {1, nullptr, fbo}, good},
      {"null first input", {1, nullInput, fbo}, good},
      {"texture name 0", {1, inputs, fbo}, noHandle},
      {"hardware width 0", {1, inputs, fbo}, noWidth},
      {"hardware height 0", {1, inputs, fbo}, noHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    texture = c.texture;
    runner_->output().clear();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, 64, 48);
    EXPECT_FALSE(instance_->process(c.record));
    glFinish();
    EXPECT_EQ(pixel(10, 10), (Rgba{0, 0, 0, 0}));
  }
  EXPECT_EQ(plugin_->callInt(host::op::kProcessOpenGL, 0, instance_->handle()), host::kFfFail);

  // The refused calls reached neither the effect nor the frame counter.
  EXPECT_EQ(frame(), (Rgba{0, 2, 1, 0}));
}

TEST_F(FrameDriverTest, ZeroViewportFailsUntilResized) {
  set(kProbe, probeMode(kCounters));
  EXPECT_EQ(frame(), (Rgba{0, 1, 0, 0}));
  ASSERT_TRUE(instance_->resize(0, 48));
  const host::TextureRecord input = runner_->input().record();
  host::TextureRecord texture = input;
  host::TextureRecord* inputs[1] = {&texture};
  const host::ProcessRecord record{1, inputs, runner_->output().framebuffer()};
  for (int i = 0; i < 3; ++i) {
    runner_->output().clear();
    glBindFramebuffer(GL_FRAMEBUFFER, record.hostFbo);
    EXPECT_FALSE(instance_->process(record));
    glFinish();
    EXPECT_EQ(pixel(0, 0), (Rgba{0, 0, 0, 0}));
  }
  ASSERT_TRUE(runner_->resize(64, 48));
  EXPECT_EQ(frame(), (Rgba{0, 2, 1, 0}));
}

TEST_F(FrameDriverTest, ResizeChangesTheNextFrameSize) {
  set(kProbe, probeMode(1));  // uRes as bytes
  EXPECT_EQ(frame(), (Rgba{64, 0, 48, 0}));
  ASSERT_TRUE(runner_->resize(300, 200));
  setUniformInput({0, 0, 0, 0});
  EXPECT_EQ(frame(299, 199), (Rgba{300 % 256, 1, 200, 0}));
}

TEST_F(FrameDriverTest, GlStateIsHandedBackAfterEveryCall) {
  const uint32_t fbo = runner_->output().framebuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  std::string error;
  auto another = host::Instance::create(*plugin_, 64, 48, &error);
  ASSERT_NE(another, nullptr) << error;
  EXPECT_EQ(host::describeGlStateDifferences(fbo), "") << "after instantiate";
  another.reset();
  EXPECT_EQ(host::describeGlStateDifferences(fbo), "") << "after deinstantiate";
  frame();
  EXPECT_EQ(host::describeGlStateDifferences(fbo), "") << "after an effect frame";
  set(kProbeMix, 0.0f);
  frame();
  EXPECT_EQ(host::describeGlStateDifferences(fbo), "") << "after a bypass frame";
  // A host that leaves blending on and another texture unit active gets the
  // state back in the known form, its framebuffer still bound.
  glEnable(GL_BLEND);
  glActiveTexture(GL_TEXTURE3);
  set(kProbeMix, 1.0f);
  frame();
  EXPECT_EQ(host::describeGlStateDifferences(fbo), "") << "after a frame entered with dirty state";
  // No GL error is left for the host, on effect and bypass frames.
  ASSERT_TRUE(runner_->renderFrameNoTime(true));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  set(kProbeMix, 0.0f);
  ASSERT_TRUE(runner_->renderFrameNoTime(true));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameDriverTest, InstancesAreIndependentAndRemadeAfterDestruction) {
  set(kProbe, probeMode(kCounters));
  frame();
  frame();
  makeInstance(64, 48);  // destroys the first instance, makes a fresh one
  set(kProbe, probeMode(kCounters));
  EXPECT_EQ(frame(), (Rgba{0, 1, 0, 0}));
  EXPECT_EQ(host::logMessages().size(), 0u);
}

class BrokenEffectTest : public HostTest {};

TEST_F(BrokenEffectTest, GlInitFailureLogsTheCompileErrorThenTheName) {
  auto plugin = load(brokenPluginPath());
  ASSERT_NE(plugin, nullptr);
  GLint boundBefore = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &boundBefore);
  std::string error;
  auto instance = host::Instance::create(*plugin, 64, 48, &error);
  EXPECT_EQ(instance, nullptr);
  const std::vector<std::string> messages = host::logMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("shader 'FX Test Broken' (fs) failed: ", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1], "FX Test Broken: GL init failed");
  EXPECT_EQ(host::describeGlStateDifferences(static_cast<uint32_t>(boundBefore)), "");

  // The failure is the interface's failure value in the low half, not null.
  const host::ViewportRecord viewport{0, 0, 64, 48};
  const host::PlugValue handle = plugin->call(host::op::kInstantiateGL, host::plugPtr(&viewport));
  EXPECT_EQ(handle.u, host::kFfFail);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(handle.p), uintptr_t{0xFFFFFFFFu});
}

}  // namespace
}  // namespace fx::test
