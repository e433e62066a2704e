// The one GL test fixture: a real headless GL context per test process (Mesa
// llvmpipe through EGL), current on the test's thread, with the log channel
// captured and GL errors checked at the end of every test. Tests of the GL
// utilities, the framework, the effects, the host library and the plugins
// all stand on it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl/gl.h"

namespace fx::test {

// Makes the process's GL context current on this thread, creating it on the
// first call. False (with the reason) when no context can be made.
bool makeGlContextCurrent(std::string* error);

// Makes the context current, makes this thread the log channel's GL thread so
// messages arrive at once, and records every message in messages(). Fails the
// test when GL errors are left pending at its end.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Messages delivered to the log callback since SetUp, in order.
  static std::vector<std::string>& messages();
  static void clearMessages();
};

// A host's output: an RGBA8 texture of width x height attached to a new
// framebuffer, which is left bound. deleteOutputTarget unbinds and deletes
// both (and zeroes the names).
void makeOutputTarget(int width, int height, GLuint* texture, GLuint* framebuffer);
void deleteOutputTarget(GLuint* texture, GLuint* framebuffer);

// Reads a whole RGBA8 framebuffer (currently bound to GL_READ_FRAMEBUFFER
// after the call) as bytes, bottom row first.
std::vector<std::uint8_t> readRgba8(GLuint framebuffer, int width, int height);
// The same for float targets.
std::vector<float> readRgba32f(GLuint framebuffer, int width, int height);

}  // namespace fx::test
