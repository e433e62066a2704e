// The GL name census finds objects of every kind a plugin makes, and loses
// them once deleted; without that the soak's "no GL object left" proves
// nothing.
#include "host/gl_names.h"

#include <gtest/gtest.h>

#include "gl/gl.h"
#include "tests/support/gl_fixture.h"

namespace fx::host {
namespace {

using test::GlTest;

bool has(const std::vector<uint32_t>& names, GLuint name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(GlTest, CensusSeesObjectsOfEveryKindUntilDeleted) {
  const GlNames before = liveGlNames();
  GLuint texture = 0, framebuffer = 0, renderbuffer = 0, buffer = 0, vertexArray = 0, sampler = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glBindVertexArray(0);
  glGenSamplers(1, &sampler);
  glBindSampler(0, sampler);
  glBindSampler(0, 0);
  const GLuint program = glCreateProgram();
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);

  const GlNames during = liveGlNames();
  EXPECT_TRUE(has(during.textures, texture));
  EXPECT_TRUE(has(during.framebuffers, framebuffer));
  EXPECT_TRUE(has(during.renderbuffers, renderbuffer));
  EXPECT_TRUE(has(during.buffers, buffer));
  EXPECT_TRUE(has(during.vertexArrays, vertexArray));
  EXPECT_TRUE(has(during.samplers, sampler));
  EXPECT_TRUE(has(during.programs, program));
  EXPECT_TRUE(has(during.shaders, shader));
  EXPECT_EQ(during.total(), before.total() + 8);
  EXPECT_NE(describeGlNameDifferences(before, during), "");

  glDeleteTextures(1, &texture);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteSamplers(1, &sampler);
  glDeleteProgram(program);
  glDeleteShader(shader);
  EXPECT_EQ(describeGlNameDifferences(before, liveGlNames()), "");
}

// Names far above the fresh-name limit of an unused context are found too,
// as long as they are below twice the next fresh name.
TEST_F(GlTest, ProbeLimitCoversEveryNameGivenOut) {
  std::vector<GLuint> many(5000);
  glGenBuffers(static_cast<GLsizei>(many.size()), many.data());
  for (GLuint b : many) {
    glBindBuffer(GL_ARRAY_BUFFER, b);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const GLuint last = many.back();
  glDeleteBuffers(static_cast<GLsizei>(many.size() - 1), many.data());  // only the highest stays
  EXPECT_GE(glNameProbeLimit(), last);
  EXPECT_TRUE(has(liveGlNames().buffers, last));
  glDeleteBuffers(1, &last);
}

}  // namespace
}  // namespace fx::host
