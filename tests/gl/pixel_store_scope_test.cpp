// The scoped pixel-store guard: inside, tight rows and the given buffer;
// afterwards the alignment and buffer binding a host left, in both directions.
#include "gl/pixel_store_scope.h"

#include <gtest/gtest.h>

#include "host/gl_query.h"
#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using host::glInteger;
using test::GlTest;

TEST_F(GlTest, PixelStoreScopeSetsAndGivesBackAlignmentAndBuffer) {
  struct Case {
    const char* name;
    PixelDirection direction;
    GLenum target, binding, alignment;
  };
  const Case cases[] = {
      {"unpack", PixelDirection::Unpack, GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, GL_UNPACK_ALIGNMENT},
      {"pack", PixelDirection::Pack, GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, GL_PACK_ALIGNMENT},
  };
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  const GLuint host = buffers[0];
  const GLuint ours = buffers[1];
  for (const Case& c : cases) {
    // A host left its own buffer and an alignment of 2; the scope asks for
    // ours, then for none.
    for (GLuint wanted : {ours, 0u}) {
      glBindBuffer(c.target, host);
      glPixelStorei(c.alignment, 2);
      {
        const PixelStoreScope scope(c.direction, wanted);
        EXPECT_EQ(glInteger(c.binding), static_cast<GLint>(wanted)) << c.name;
        EXPECT_EQ(glInteger(c.alignment), 1) << c.name;
      }
      EXPECT_EQ(glInteger(c.binding), static_cast<GLint>(host)) << c.name;
      EXPECT_EQ(glInteger(c.alignment), 2) << c.name;
    }
    // Nothing bound before: nothing bound after.
    glBindBuffer(c.target, 0);
    glPixelStorei(c.alignment, 4);
    { const PixelStoreScope scope(c.direction, ours); }
    EXPECT_EQ(glInteger(c.binding), 0) << c.name;
    EXPECT_EQ(glInteger(c.alignment), 4) << c.name;
  }
  glDeleteBuffers(2, buffers);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace fx
