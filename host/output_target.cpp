// The host's output: a framebuffer with one colour texture of the viewport
// size (and, when asked, a depth and stencil buffer), and its readback.
#include "gl/gl.h"
#include "host/ffgl_host.h"

namespace fx::host {

// If objects were made, their GL context must be current here, because release() deletes them.
OutputTarget::~OutputTarget() { release(); }

// Zeroing the names makes a second call harmless and marks the target as absent: ensure(), clear()
// and the readbacks all test fbo_.
void OutputTarget::release() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (texture_) glDeleteTextures(1, &texture_);
  if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
  fbo_ = texture_ = depthStencil_ = 0;
  width_ = height_ = 0;
}

// Touches no GL object; the next ensure() rebuilds. The flag is sticky, so switching to another
// format and back before that call still causes a rebuild.
void OutputTarget::setFormat(uint32_t colourFormat, bool depthStencil) {
  formatChanged_ = formatChanged_ || colourFormat != colourFormat_ || depthStencil != wantDepthStencil_;
  colourFormat_ = colourFormat;
  wantDepthStencil_ = depthStencil;
}

// A zero size is refused before anything is released, so an existing target survives it. A rebuild
// leaves texture unit 0 active and framebuffer 0 bound.
bool OutputTarget::ensure(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return false;
  if (fbo_ && !formatChanged_ && width == width_ && height == height_) return true;
  release();
  // Clearing the flag before the build holds even if the build fails: fbo_ is then 0, which alone
  // makes the next call try again.
  formatChanged_ = false;
  glGenTextures(1, &texture_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // GL's default minification filter expects mipmaps; with level 0 alone the texture would be
  // incomplete when sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Storage only: the format and type of the (absent) pixels just have to be
  // a valid pair for the internal format.
  const bool floats = colourFormat_ == GL_RGBA16F || colourFormat_ == GL_RGBA32F;
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(colourFormat_), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, GL_RGBA, floats ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  if (wantDepthStencil_) {
    glGenRenderbuffers(1, &depthStencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
  }
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    release();
    return false;
  }
  width_ = width;
  height_ = height;
  // Scratch space for one RGBA row, used by read() to flip the image: a width of 1920 gives 7680
  // elements.
  row_.resize(static_cast<size_t>(width) * 4);
  return true;
}

// Leaves the framebuffer bound and the clear values changed. glClear obeys the scissor box and the
// write masks, so those must be at their defaults for the whole target to be cleared.
void OutputTarget::clear() {
  if (!fbo_) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  GLbitfield mask = GL_COLOR_BUFFER_BIT;
  if (depthStencil_) {
    glClearDepth(1.0);
    glClearStencil(0);
    mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  }
  glClear(mask);
}

// No pixel-pack buffer may be bound, or GL would take the destination pointer as an offset into
// it. GL delivers the bottom row first, hence the optional flip.
bool OutputTarget::read(Image* out, bool topRowFirst) {
  if (!fbo_) return false;
  out->resize(static_cast<int>(width_), static_cast<int>(height_));
  // Errors a plugin left behind are not the readback's; drop them first.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE,
               out->pixels.data());
  if (topRowFirst) flipRows(out->pixels.data(), out->width, out->height, row_.data());
  return glGetError() == GL_NO_ERROR;
}

// Rows stay bottom first, four floats to a pixel without padding: 2 by 3 pixels give 24 floats.
bool OutputTarget::readFloats(std::vector<float>* out) {
  if (!fbo_) return false;
  out->resize(static_cast<size_t>(width_) * height_ * 4);
  // The limit ends the loop even if glGetError keeps reporting errors, as it may without a current
  // context.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA, GL_FLOAT, out->data());
  return glGetError() == GL_NO_ERROR;
}

}  // namespace fx::host
