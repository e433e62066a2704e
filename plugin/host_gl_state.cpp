#include "plugin/host_gl_state.h"

namespace fx {

HostGlState takeOverHostGlState() {
  HostGlState host;
  host.stencilTest = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
  host.srgbWrites = glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE;
  // A sampler object overrides the filtering and wrapping of whatever
  // texture is bound on its unit: the passes' textures must be read with
  // their own.
  for (int unit = 0; unit < kFrameworkTextureUnits; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    GLint sampler = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    host.samplers[unit] = static_cast<GLuint>(sampler);
    if (sampler != 0) glBindSampler(static_cast<GLuint>(unit), 0);
  }
  glActiveTexture(GL_TEXTURE0);

  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  return host;
}

void giveBackHostGlState(const HostGlState& host) {
  resetGlState();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (host.stencilTest) glEnable(GL_STENCIL_TEST);
  if (host.srgbWrites) glEnable(GL_FRAMEBUFFER_SRGB);
  for (int unit = 0; unit < kFrameworkTextureUnits; ++unit) {
    if (host.samplers[unit] != 0) glBindSampler(static_cast<GLuint>(unit), host.samplers[unit]);
  }
}

}  // namespace fx
