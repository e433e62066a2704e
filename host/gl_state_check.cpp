// Reads back the GL state a host expects to find after a plugin call.
#include "gl/gl.h"
#include "host/ffgl_host.h"
#include "host/gl_query.h"

namespace fx::host {

namespace {

// Appends text only on a mismatch, so an empty result means that every checked value was as
// wanted.
void expect(std::string* out, const char* what, GLint actual, GLint wanted) {
  if (actual == wanted) return;
  *out += std::string(what) + "=" + std::to_string(actual) + " (want " + std::to_string(wanted) + "); ";
}

}  // namespace

std::string describeGlStateDifferences(uint32_t expectedFramebuffer) {
  std::string out;
  expect(&out, "program", glInteger(GL_CURRENT_PROGRAM), 0);
  // Saved because the loop below switches units, and put back after it so that the check leaves
  // the caller's active unit as it was.
  const GLint activeUnit = glInteger(GL_ACTIVE_TEXTURE);
  // Reported as an index: GL_TEXTURE2 shows as 2.
  expect(&out, "active texture unit", activeUnit - GL_TEXTURE0, 0);
  // GL_TEXTURE_BINDING_2D answers for the active unit only, so each unit is activated before it is
  // asked. Units from 8 up and other texture targets are not looked at.
  for (int unit = 0; unit < 8; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    const std::string name = "texture 2D on unit " + std::to_string(unit);
    expect(&out, name.c_str(), glInteger(GL_TEXTURE_BINDING_2D), 0);
  }
  glActiveTexture(static_cast<GLenum>(activeUnit));
  expect(&out, "vertex array", glInteger(GL_VERTEX_ARRAY_BINDING), 0);
  expect(&out, "array buffer", glInteger(GL_ARRAY_BUFFER_BINDING), 0);
  expect(&out, "pixel pack buffer", glInteger(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  expect(&out, "pixel unpack buffer", glInteger(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  expect(&out, "uniform buffer", glInteger(GL_UNIFORM_BUFFER_BINDING), 0);
  expect(&out, "blend", glIsEnabled(GL_BLEND), GL_FALSE);
  expect(&out, "blend equation rgb", glInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
  expect(&out, "blend equation alpha", glInteger(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  // One and zero with an add equation are GL's initial values: the source simply replaces the
  // destination.
  expect(&out, "blend src rgb", glInteger(GL_BLEND_SRC_RGB), GL_ONE);
  expect(&out, "blend dst rgb", glInteger(GL_BLEND_DST_RGB), GL_ZERO);
  expect(&out, "blend src alpha", glInteger(GL_BLEND_SRC_ALPHA), GL_ONE);
  expect(&out, "blend dst alpha", glInteger(GL_BLEND_DST_ALPHA), GL_ZERO);
  expect(&out, "depth test", glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
  expect(&out, "cull face", glIsEnabled(GL_CULL_FACE), GL_FALSE);
  expect(&out, "scissor test", glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
  GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  // The four channels collapse into one value, so a mask with only alpha switched off reads as 0
  // (want 1).
  expect(&out, "colour mask", mask[0] && mask[1] && mask[2] && mask[3], GL_TRUE);
  // Compared with the caller's framebuffer rather than 0, since a host may draw into its own.
  expect(&out, "draw framebuffer", glInteger(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(expectedFramebuffer));
  return out;
}

}  // namespace fx::host
