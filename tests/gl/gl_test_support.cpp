/*
 * Runs GL tests against one lazily created context and collects log messages in one process-wide
 * list. SetUp makes the context current, installs the capturing callback and discards leftovers
 * from earlier tests; TearDown checks for pending GL errors and removes the callback. The two
 * read-back helpers copy a framebuffer into a vector and leave it bound for reading.
 */
#include "tests/gl/gl_test_support.h"

#include <cstdlib>

#include "host/gl_context.h"
#include "plugin/log.h"

namespace fx::test {
namespace {

std::vector<std::string>& capturedMessages() {
  static std::vector<std::string> messages;
  return messages;
}

void captureMessage(const char* message) { capturedMessages().emplace_back(message); }

// The context lives for the whole test process: creating one per test would
// cost far more than the tests themselves.
host::GlContext* sharedContext() {
  // The initialiser runs once, so a failed creation is remembered as null: later tests stop at
  // SetUp's first assertion without trying again.
  static host::GlContext* context = [] {
    auto* c = new host::GlContext();
    std::string error;
    if (!c->create(&error)) {
      delete c;
      ADD_FAILURE() << "no GL context: " << error;
      return static_cast<host::GlContext*>(nullptr);
    }
    return c;
  }();
  return context;
}

}  // namespace

void GlTest::SetUp() {
  ASSERT_NE(sharedContext(), nullptr);
  ASSERT_TRUE(sharedContext()->makeCurrent());
  fx::setLogCallback(&captureMessage);
  fx::flushLog();  // this thread becomes the GL thread: messages arrive at once
  // Comes after the flush, so anything delivered by it is not counted as the test's own output.
  capturedMessages().clear();
  // Error flags outlive a test because the context is shared; without this loop TearDown could
  // blame the wrong test.
  while (glGetError() != GL_NO_ERROR) {
  }
}

void GlTest::TearDown() {
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL error left pending by the test";
  fx::setLogCallback(nullptr);
}

const std::vector<std::string>& GlTest::messages() { return capturedMessages(); }
void GlTest::clearMessages() { capturedMessages().clear(); }

std::vector<std::uint8_t> readRgba8(GLuint framebuffer, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return pixels;
}

// Needs no pack alignment change: a pixel takes 16 bytes, so rows already meet every alignment GL
// allows, up to 8.
std::vector<float> readRgba32f(GLuint framebuffer, int width, int height) {
  std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
  return pixels;
}

}  // namespace fx::test
