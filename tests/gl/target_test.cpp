// Render targets on real GL: creation clears to transparent black and keeps
// the caller's framebuffer binding; ensure re-creates only for a new size or
// format; incomplete framebuffers are reported and released.
#include "gl/target.h"

#include <ostream>
#include <vector>

#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using test::GlTest;

GLint currentFramebuffer() {
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  return bound;
}

GLint minFilter(GLuint texture) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

void fill(const Target& target, float r, float g, float b, float a) {
  target.bind(0);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

class TargetTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // Stands in for the host's framebuffer, bound while targets are made.
    ASSERT_TRUE(host_.allocate({4, 4, GL_RGBA8}));
    glBindFramebuffer(GL_FRAMEBUFFER, host_.framebuffer);
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    host_.release();
    GlTest::TearDown();
  }
  Target host_;
};

// The clear colour is the host's: a host that sets it once and clears every
// frame with it found its background turned transparent black after the
// plugin made a target.
TEST_F(TargetTest, AllocateStartsTransparentBlackAndKeepsTheBindingAndClearColour) {
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  Target target;
  ASSERT_TRUE(target.allocate({3, 2, GL_RGBA8}));
  EXPECT_TRUE(target.usable());
  EXPECT_EQ(currentFramebuffer(), static_cast<GLint>(host_.framebuffer));
  GLfloat clear[4] = {0, 0, 0, 0};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(std::vector<float>(clear, clear + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(test::readRgba8(target.framebuffer, 3, 2), std::vector<std::uint8_t>(3 * 2 * 4, 0));
  target.release();
}

TEST_F(TargetTest, EnsureKeepsTheTargetForAnotherFilterOrWrap) {
  Target target;
  ASSERT_TRUE(target.ensure({5, 4, GL_RGBA8}));
  const GLuint framebuffer = target.framebuffer;
  const GLuint texture = target.texture.id;
  fill(target, 1, 0, 0, 1);

  ASSERT_TRUE(target.ensure({5, 4, GL_RGBA8, Filter::Nearest, Wrap::Repeat}));
  EXPECT_EQ(target.framebuffer, framebuffer);
  EXPECT_EQ(target.texture.id, texture);
  EXPECT_EQ(minFilter(texture), GL_LINEAR);  // the old filter stays
  const std::vector<std::uint8_t> pixels = test::readRgba8(target.framebuffer, 5, 4);
  EXPECT_EQ(pixels[0], 255);  // and so does the content
  EXPECT_EQ(pixels[3], 255);
  target.release();
}

struct ChangeCase {
  const char* label;
  int width, height;
  GLenum format;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class TargetChangeTest : public TargetTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(TargetChangeTest, EnsureRecreatesForNewSizeOrFormat) {
  const ChangeCase& c = GetParam();
  Target target;
  ASSERT_TRUE(target.ensure({5, 4, GL_RGBA8}));
  fill(target, 1, 1, 1, 1);
  glBindFramebuffer(GL_FRAMEBUFFER, host_.framebuffer);

  ASSERT_TRUE(target.ensure({c.width, c.height, c.format}));
  EXPECT_EQ(target.texture.width, c.width);
  EXPECT_EQ(target.texture.height, c.height);
  EXPECT_EQ(target.texture.format, c.format);
  EXPECT_EQ(currentFramebuffer(), static_cast<GLint>(host_.framebuffer));
  // A re-created target starts transparent black again.
  EXPECT_EQ(test::readRgba32f(target.framebuffer, c.width, c.height),
            std::vector<float>(static_cast<std::size_t>(c.width) * c.height * 4, 0.0f));
  target.release();
}

INSTANTIATE_TEST_SUITE_P(Changes, TargetChangeTest,
                         ::testing::Values(ChangeCase{"Wider", 6, 4, GL_RGBA8},
                                           ChangeCase{"Shorter", 5, 3, GL_RGBA8},
                                           ChangeCase{"Format", 5, 4, GL_RGBA16F}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(TargetTest, EnsureClampsSizesBelowOneAndThenKeepsTheTarget) {
  struct Case {
    int width, height, expectedWidth, expectedHeight;
  };
  const Case cases[] = {{0, 7, 1, 7}, {5, -2, 5, 1}, {-3, 0, 1, 1}};
  for (const Case& c : cases) {
    Target target;
    ASSERT_TRUE(target.ensure({c.width, c.height, GL_RGBA8}));
    EXPECT_EQ(target.texture.width, c.expectedWidth);
    EXPECT_EQ(target.texture.height, c.expectedHeight);
    // Asking again with the same unclamped size must not re-create it.
    const GLuint framebuffer = target.framebuffer;
    const GLuint texture = target.texture.id;
    ASSERT_TRUE(target.ensure({c.width, c.height, GL_RGBA8}));
    EXPECT_EQ(target.framebuffer, framebuffer);
    EXPECT_EQ(target.texture.id, texture);
    target.release();
  }
}

TEST_F(TargetTest, EnsureAfterReleaseMakesItAgain) {
  Target target;
  ASSERT_TRUE(target.ensure({2, 2, GL_RGBA8}));
  target.release();
  EXPECT_EQ(target.framebuffer, 0u);
  EXPECT_EQ(target.texture.id, 0u);
  EXPECT_FALSE(target.usable());
  ASSERT_TRUE(target.ensure({2, 2, GL_RGBA8}));
  EXPECT_TRUE(target.usable());
  target.release();
  target.release();  // twice is harmless
}

TEST_F(TargetTest, BindFallsBackWhenThereIsNoFramebuffer) {
  Target target;
  target.bind(host_.framebuffer);
  EXPECT_EQ(currentFramebuffer(), static_cast<GLint>(host_.framebuffer));

  ASSERT_TRUE(target.allocate({2, 2, GL_RGBA8}));
  target.bind(host_.framebuffer);
  EXPECT_EQ(currentFramebuffer(), static_cast<GLint>(target.framebuffer));
  GLint read = -1;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  EXPECT_EQ(read, static_cast<GLint>(target.framebuffer));

  target.release();
  target.bind(host_.framebuffer);
  EXPECT_EQ(currentFramebuffer(), static_cast<GLint>(host_.framebuffer));
}

// GL_RGB9_E5 is a texture format but not a colour-renderable one, so the
// framebuffer cannot be complete.
TEST_F(TargetTest, IncompleteFramebufferIsLoggedAndReleased) {
  Target target;
  EXPECT_FALSE(target.ensure({3, 0, GL_RGB9_E5}));
  EXPECT_EQ(target.framebuffer, 0u);
  EXPECT_EQ(target.texture.id, 0u);
  EXPECT_EQ(currentFramebuffer(), static_cast<GLint>(host_.framebuffer));
  // GL_FRAMEBUFFER_UNSUPPORTED = 0x8cdd, GL_RGB9_E5 = 0x8c3d; the size is the clamped one.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "fbo incomplete 0x8cdd (3x1 fmt 0x8c3d)");

  // Every later attempt tries again, and says so again.
  EXPECT_FALSE(target.ensure({3, 0, GL_RGB9_E5}));
  EXPECT_EQ(messages().size(), 2u);
}

}  // namespace
}  // namespace fx
