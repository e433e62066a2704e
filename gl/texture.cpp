#include "gl/texture.h"

#include "gl/gl_state.h"
#include "gl/pixel_store_scope.h"

namespace fx {
namespace {

struct UploadLayout {
  GLenum format;
  GLenum type;
};

// Client-side layout of the pixels for an internal format; anything not
// listed is uploaded as 8-bit RGBA.
UploadLayout uploadLayoutFor(GLenum internalFormat) {
  switch (internalFormat) {
    case GL_R8: return {GL_RED, GL_UNSIGNED_BYTE};
    case GL_RG8: return {GL_RG, GL_UNSIGNED_BYTE};
    case GL_R16F: return {GL_RED, GL_HALF_FLOAT};
    case GL_R32F: return {GL_RED, GL_FLOAT};
    case GL_RG16F: return {GL_RG, GL_HALF_FLOAT};
    case GL_RGBA16F: return {GL_RGBA, GL_HALF_FLOAT};
    default: return {GL_RGBA, GL_UNSIGNED_BYTE};
  }
}

}  // namespace

bool Texture::allocate(const TextureDesc& desc, const void* pixels, GLenum uploadFormat, GLenum uploadType) {
  release();
  int w = desc.width;
  int h = desc.height;
  const GLenum internalFormat = desc.format;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  // Sizes beyond the implementation's limit are refused here, not handed to
  // the driver: GL should answer GL_INVALID_VALUE, but Mesa's llvmpipe
  // overruns its stack on a width of 2^28 or more (and a host's viewport can
  // claim up to 2^31 - 1).
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (w > maxSide || h > maxSide) return false;

  UploadLayout layout = uploadLayoutFor(internalFormat);
  if (uploadFormat != 0) layout.format = uploadFormat;
  if (uploadType != 0) layout.type = uploadType;

  // The final error check must see only errors raised here.
  drainGlErrors();

  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);

  // A host may leave a pixel-unpack buffer bound. The pixel pointer is a
  // client address, and no pixels means storage without content: with a
  // buffer bound, a null pointer would instead mean "offset 0 of that
  // buffer", and the texture would be defined from the host's data or, with
  // a buffer too small, not at all. So no buffer is bound for the upload, and
  // rows are tightly packed; the host's buffer and alignment are given back
  // (hosts set 1 once for their RGB uploads and rely on it).
  {
    const PixelStoreScope clientPixels(PixelDirection::Unpack, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, layout.format, layout.type, pixels);
  }

  const GLint filter = desc.filter == Filter::Linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  const GLint wrap = desc.wrap == Wrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glBindTexture(GL_TEXTURE_2D, 0);

  width = w;
  height = h;
  format = internalFormat;
  // On failure the name stays recorded so the next allocate/release frees it.
  return glGetError() == GL_NO_ERROR;
}

void Texture::upload(const void* pixels) const {
  if (id == 0 || pixels == nullptr) return;
  const UploadLayout layout = uploadLayoutFor(format);
  const PixelStoreScope clientPixels(PixelDirection::Unpack, 0);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, layout.format, layout.type, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::release() {
  if (id != 0) glDeleteTextures(1, &id);
  id = 0;
  width = 0;
  height = 0;
  format = 0;
}

}  // namespace fx
