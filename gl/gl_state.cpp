/*
 * Writes fixed values into the GL bindings and switches without reading what was there before, and
 * empties the GL error queue.
 */
#include "gl/gl_state.h"

namespace fx {
namespace {

// Bounds the drain: without a current context glGetError can report an error on every call, and an
// open loop would never end.
constexpr int kMaxErrorsDrained = 16;

}  // namespace

void resetGlState() {
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  for (int unit = kFrameworkTextureUnits - 1; unit >= 0; --unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

GLenum drainGlErrors() {
  GLenum error = GL_NO_ERROR;
  for (int i = 0; i < kMaxErrorsDrained; ++i) {
    error = glGetError();
    if (error == GL_NO_ERROR) break;
  }
  return error;
}

}  // namespace fx
