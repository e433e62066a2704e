/*
 * Creates the GL objects a frame needs, then turns each helper call into one plugMain request and
 * reads success or failure from the result. SetUp must run first, because it puts the texture and
 * framebuffer names into the record that process sends. Instances are tracked in live_ so that
 * TearDown can destroy those a test left behind while the GL objects still exist.
 */
#include "tests/plugin/core_fixture.h"

#include <algorithm>
#include <cstring>


namespace fx::test {

void CoreTest::SetUp() {
  GlTest::SetUp();
  // A fatal assertion in the base only returns from the base, so it has to be checked here before
  // any GL call.
  if (HasFatalFailure()) return;
  // These flags are static and would otherwise carry over from an earlier test.
  RecordingEffect::failInit = false;
  RecordingEffect::logInit = false;
  messages().clear();

  glGenTextures(1, &inputTexture_);
  glBindTexture(GL_TEXTURE_2D, inputTexture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2048, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  makeOutputTarget(64, 48, &outputTexture_, &framebuffer_);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  input_.handle = inputTexture_;
  record_.hostFbo = framebuffer_;
}

void CoreTest::TearDown() {
  // Iterates over a copy, because destroy erases from live_.
  for (FxPlugin* plugin : std::vector<FxPlugin*>(live_)) destroy(plugin);
  deleteOutputTarget(&outputTexture_, &framebuffer_);
  glDeleteTextures(1, &inputTexture_);
  GlTest::TearDown();
}

FxPlugin* CoreTest::instantiate(uint32_t width, uint32_t height) {
  const ffgl::ViewportStruct viewport{0, 0, width, height};
  const ffgl::Mixed result = plugMain(ffgl::kInstantiateGL, ffgl::mixedFromPointer(&viewport), nullptr);
  if (result.uintValue == ffgl::kFail) return nullptr;
  auto* plugin = static_cast<FxPlugin*>(result.pointerValue);
  live_.push_back(plugin);
  return plugin;
}

void CoreTest::destroy(FxPlugin* plugin) {
  EXPECT_EQ(plugMain(ffgl::kDeinstantiateGL, ffgl::mixedFromUint(0), plugin).uintValue, ffgl::kSuccess);
  live_.erase(std::remove(live_.begin(), live_.end(), plugin), live_.end());
}

bool CoreTest::process(FxPlugin* plugin) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  return plugMain(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&record_), plugin).uintValue == ffgl::kSuccess;
}

bool CoreTest::setParam(FxPlugin* plugin, uint32_t index, float value) {
  ffgl::SetParameterStruct request{};
  request.parameterNumber = index;
  request.newParameterValue = ffgl::mixedFromUint(0);
  // The float travels as its bit pattern, not converted: 1.0f is sent as 0x3F800000.
  std::memcpy(&request.newParameterValue.uintValue, &value, sizeof value);
  return plugMain(ffgl::kSetParameter, ffgl::mixedFromPointer(&request), plugin).uintValue == ffgl::kSuccess;
}

RecordingEffect& CoreTest::effectOf(FxPlugin* plugin) {
  // The cast is unchecked, and the reference is good only while the plugin keeps this effect.
  return *const_cast<RecordingEffect*>(static_cast<const RecordingEffect*>(plugin->effect()));
}

}  // namespace fx::test
