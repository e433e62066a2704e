/*
 * Gives GL tests one shared context, a record of log messages, and helpers to draw into and read
 * back a framebuffer. The context and the message list are function statics that outlast each
 * test, so SetUp clears what an earlier test left and TearDown detaches the log callback.
 */
#include "tests/support/gl_fixture.h"

#include <cstdlib>

#include "host/gl_context.h"
#include "base/log.h"

namespace fx::test {
namespace {

std::vector<std::string>& capturedMessages() {
  static std::vector<std::string> messages;
  return messages;
}

// Copies the text, so the record does not depend on how long the logger keeps its buffer.
void captureMessage(const char* message) { capturedMessages().emplace_back(message); }

}  // namespace

// The context lives for the whole test process: creating one per test would
// cost far more than the tests themselves.
bool makeGlContextCurrent(std::string* error) {
  // A failure is remembered as well: once `failure` holds text, later calls report it again
  // without another attempt.
  static host::GlContext* context = nullptr;
  static std::string failure;
  if (!context && failure.empty()) {
    auto* made = new host::GlContext();
    if (made->create(&failure)) {
      context = made;
    } else {
      delete made;
      // The text must not stay empty, since an empty one means that creation has not been tried.
      if (failure.empty()) failure = "GL context creation failed";
    }
  }
  if (!context) {
    if (error) *error = failure;
    return false;
  }
  if (!context->makeCurrent()) {
    if (error) *error = "the GL context cannot be made current";
    return false;
  }
  return true;
}

// The callback is set before the flush and the list cleared after it, so messages the flush
// delivers do not count towards the test. Pending GL errors are drained for the same reason.
void GlTest::SetUp() {
  std::string error;
  ASSERT_TRUE(makeGlContextCurrent(&error)) << "no GL context: " << error;
  fx::setLogCallback(&captureMessage);
  fx::flushLog();  // this thread becomes the GL thread: messages arrive at once
  capturedMessages().clear();
  while (glGetError() != GL_NO_ERROR) {
  }
}

void GlTest::TearDown() {
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL error left pending by the test";
  fx::setLogCallback(nullptr);
}

std::vector<std::string>& GlTest::messages() { return capturedMessages(); }
void GlTest::clearMessages() { capturedMessages().clear(); }

// The null pointer allocates storage with undefined contents, so a test must clear or draw before
// it reads.
void makeOutputTarget(int width, int height, GLuint* texture, GLuint* framebuffer) {
  glGenTextures(1, texture);
  glBindTexture(GL_TEXTURE_2D, *texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
}

void deleteOutputTarget(GLuint* texture, GLuint* framebuffer) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, framebuffer);
  glDeleteTextures(1, texture);
  *framebuffer = 0;
  *texture = 0;
}

// No buffer may be bound to GL_PIXEL_PACK_BUFFER here, or GL would take the pointer as an offset
// into it. The pack alignment is put back to GL's default of 4.
std::vector<std::uint8_t> readRgba8(GLuint framebuffer, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return pixels;
}

// A pixel is 16 bytes, so rows have no padding at any pack alignment and the setting is left
// alone.
std::vector<float> readRgba32f(GLuint framebuffer, int width, int height) {
  std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
  return pixels;
}

}  // namespace fx::test
