// resetGlState hands back exactly the listed state and leaves the
// framebuffer binding, viewport and clear colour alone.
#include "gl/gl_state.h"

#include <vector>

#include "gl/program.h"
#include "gl/fullscreen_triangle.h"
#include "gl/target.h"
#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using test::GlTest;

// Puts GL into a known disturbed state, calls a helper and queries GL directly to see what is
// left. The reset test works in three stages: it moves bindings and switches away from the
// expected values, calls resetGlState once, then compares both the state that must change and the
// state that must survive. The error test does the same with GL's error flags. Queries start from
// -1, so one that GL rejects leaves a value that matches none of the expected ones.
GLint integer(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

TEST_F(GlTest, ResetGlStateLeavesExactlyTheListedState) {
  Program program;
  ASSERT_TRUE(program.build(kFullscreenVertexShader,
                            "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", "s"));
  FullscreenTriangle triangle;
  ASSERT_TRUE(triangle.create());
  Target target;
  ASSERT_TRUE(target.allocate({2, 2, GL_RGBA8}));
  GLuint buffers[3] = {};
  glGenBuffers(3, buffers);

  // Everything the framework may leave behind, set to something else.
  glUseProgram(program.id());
  glBindVertexArray(triangle.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[1]);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[2]);
  // The bound is inclusive: nine units get the texture, one more than the eight checked for being
  // cleared, so unit 8 shows where the clearing stops.
  for (int unit = 0; unit <= 8; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, target.texture.id);
  }
  // Leaves a unit other than 0 active, otherwise the later GL_TEXTURE0 check would pass without
  // any reset.
  glActiveTexture(GL_TEXTURE5);
  glEnable(GL_BLEND);
  glBlendEquation(GL_MAX);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  // Green stays writable and the other three channels are off, so the mask check passes only if
  // those are turned back on.
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
  // And what it must not touch.
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(1, 2, 3, 4);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);

  resetGlState();

  EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0);
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  // Has to come before the loop below, which changes the active unit itself.
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  for (int unit = 0; unit < 8; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0) << "unit " << unit;
  }
  glActiveTexture(GL_TEXTURE8);  // beyond the cleared units
  EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(target.texture.id));
  // Unit 8 keeps its texture through the reset, so the test unbinds it by hand before going back
  // to unit 0.
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // GL stores the blend equation and factors separately for RGB and alpha, so each half is queried
  // on its own.
  EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
  EXPECT_EQ(integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_ONE);
  EXPECT_EQ(integer(GL_BLEND_SRC_ALPHA), GL_ONE);
  EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ZERO);
  EXPECT_EQ(integer(GL_BLEND_DST_ALPHA), GL_ZERO);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);

  EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(target.framebuffer));
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  // Exact comparison works because 0.25, 0.5, 0.75 and 1.0 have exact binary forms.
  EXPECT_EQ(std::vector<float>(clear, clear + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteBuffers(3, buffers);
  target.release();
  triangle.destroy();
  program.release();
}

TEST_F(GlTest, DrainGlErrorsEmptiesTheQueue) {
  EXPECT_EQ(drainGlErrors(), static_cast<GLenum>(GL_NO_ERROR));
  glEnable(0x7FFF);                   // GL_INVALID_ENUM
  glBindTexture(GL_TEXTURE_2D, 0xFFFFu);  // not a generated name in core: GL_INVALID_OPERATION
  // The result describes the queue after draining, so it is GL_NO_ERROR even though errors were
  // pending when the call began.
  EXPECT_EQ(drainGlErrors(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace fx
