#include "gl/target.h"

#include "base/log.h"

namespace fx {

bool Target::allocate(const TextureDesc& desc) {
  release();
  if (!texture.allocate(desc)) return false;

  glGenFramebuffers(1, &framebuffer);
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id, 0);

  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    // A new target starts transparent black, not with undefined memory.
    // glClearBufferfv leaves the clear colour, which is the host's, alone.
    const GLfloat transparentBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, transparentBlack);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return true;
  }

  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  log("fbo incomplete 0x%x (%dx%d fmt 0x%x)", status, texture.width, texture.height,
      texture.format);
  release();
  return false;
}

bool Target::ensure(const TextureDesc& desc) {
  const int width = desc.width < 1 ? 1 : desc.width;
  const int height = desc.height < 1 ? 1 : desc.height;
  // Filter and wrap are not compared: they never justify a re-creation.
  if (usable() && texture.width == width && texture.height == height && texture.format == desc.format) {
    return true;
  }
  return allocate(desc);
}

void Target::release() {
  if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
  framebuffer = 0;
  texture.release();
}

void Target::bind(GLuint fallbackFramebuffer) const {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer != 0 ? framebuffer : fallbackFramebuffer);
}

}  // namespace fx
