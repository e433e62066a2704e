// Shared by the GL and framework tests: one real headless GL context per test
// process (Mesa llvmpipe through EGL) and capture of the log channel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl/gl.h"

namespace fx::test {

// Fixture for tests that need GL: makes the context current (once per
// process), makes this thread the log channel's GL thread so messages arrive
// at once, and records every message in messages(). Fails the test when GL
// errors are left pending at its end.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Messages delivered to the log callback since SetUp, in order.
  static const std::vector<std::string>& messages();
  static void clearMessages();
};

// Reads a whole RGBA8 framebuffer (currently bound to GL_READ_FRAMEBUFFER
// after the call) as bytes, bottom row first.
std::vector<std::uint8_t> readRgba8(GLuint framebuffer, int width, int height);
// The same for float targets.
std::vector<float> readRgba32f(GLuint framebuffer, int width, int height);

}  // namespace fx::test
