// Fixture for tests that link the plugin framework directly: a GL context,
// an input texture and an output framebuffer, the registered test plugin
// ("FX Test Core") reached through plugMain as a host would, and the log
// messages it delivers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffgl/abi.h"
#include "gl/gl.h"
#include "plugin/fx_plugin.h"
#include "tests/plugin/recording_effect.h"
#include "tests/support/gl_fixture.h"

namespace fx::test {

class CoreTest : public GlTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // plugMain 18 with (0, 0, width, height); null on failure.
  FxPlugin* instantiate(uint32_t width = 64, uint32_t height = 48);
  void destroy(FxPlugin* plugin);  // plugMain 19
  // plugMain 17 with the fixture's input and framebuffer.
  bool process(FxPlugin* plugin);
  bool setParam(FxPlugin* plugin, uint32_t index, float value);  // plugMain 8
  static RecordingEffect& effectOf(FxPlugin* plugin);

  GLuint inputTexture_ = 0;
  GLuint outputTexture_ = 0;
  GLuint framebuffer_ = 0;
  ffgl::TextureStruct input_{1280, 720, 2048, 1024, 0};
  ffgl::TextureStruct* inputs_[1] = {&input_};
  ffgl::ProcessOpenGLStruct record_{1, inputs_, 0};
  std::vector<FxPlugin*> live_;
};

}  // namespace fx::test
