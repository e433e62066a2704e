// The host's input texture: a picture uploaded bottom row first, premultiplied
// if asked, into a texture that is by default larger than the picture.
#include <algorithm>

#include "gl/gl.h"
#include "host/ffgl_host.h"

namespace fx::host {

namespace {

// The smallest power of two above v: always larger than the picture, so the
// used part of the texture is a true sub-rectangle even for 256x256.
uint32_t powerOfTwoAbove(uint32_t v) {
  uint32_t p = 1;
  while (p <= v) p <<= 1;
  return p;
}

inline uint8_t premultiplied(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

}  // namespace

InputTexture::~InputTexture() { release(); }

void InputTexture::release() {
  if (record_.handle) {
    GLuint name = record_.handle;
    glDeleteTextures(1, &name);
  }
  record_ = TextureRecord{};
}

bool InputTexture::upload(const Image& image, const UploadOptions& options) {
  if (image.empty() || image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4) return false;
  const uint32_t w = static_cast<uint32_t>(image.width);
  const uint32_t h = static_cast<uint32_t>(image.height);
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (w > static_cast<uint32_t>(maxSide) || h > static_cast<uint32_t>(maxSide)) return false;
  // A larger texture would pass the GL limit: fall back to the exact size.
  const bool exact = options.exactSize || powerOfTwoAbove(w) > static_cast<uint32_t>(maxSide) ||
                     powerOfTwoAbove(h) > static_cast<uint32_t>(maxSide);
  const uint32_t hw = exact ? w : powerOfTwoAbove(w);
  const uint32_t hh = exact ? h : powerOfTwoAbove(h);

  const bool remake = !record_.handle || record_.hardwareWidth != hw || record_.hardwareHeight != hh;
  // A picture of another size inside the same texture would leave parts of
  // the old one around the new; start from transparent black again.
  const bool clearFirst = remake || record_.width != w || record_.height != h;

  glActiveTexture(GL_TEXTURE0);
  if (remake) {
    release();
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) return false;
    record_.handle = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, record_.handle);
  }

  // The staging store holds the whole texture once (zeros), then the flipped
  // picture. It is made with the texture, at the texture's size, and reused
  // while the size stays: a runner that once held a large picture does not
  // keep that picture's store after it has moved to a smaller one.
  const size_t textureBytes = static_cast<size_t>(hw) * hh * 4;
  if (remake) {
    std::vector<uint8_t>(textureBytes).swap(staging_);  // made as zeros
  } else if (clearFirst) {
    std::fill(staging_.begin(), staging_.end(), uint8_t{0});
  }
  if (clearFirst) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(hw), static_cast<GLsizei>(hh), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, staging_.data());
  }

  const size_t rowBytes = static_cast<size_t>(w) * 4;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = &image.pixels[(static_cast<size_t>(h - 1 - y)) * rowBytes];
    uint8_t* dst = &staging_[y * rowBytes];
    if (options.premultiply) {
      for (size_t i = 0; i < rowBytes; i += 4) {
        const uint8_t a = src[i + 3];
        dst[i + 0] = premultiplied(src[i + 0], a);
        dst[i + 1] = premultiplied(src[i + 1], a);
        dst[i + 2] = premultiplied(src[i + 2], a);
        dst[i + 3] = a;
      }
    } else {
      std::copy(src, src + rowBytes, dst);
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                  GL_UNSIGNED_BYTE, staging_.data());
  glBindTexture(GL_TEXTURE_2D, 0);

  record_.width = w;
  record_.height = h;
  record_.hardwareWidth = hw;
  record_.hardwareHeight = hh;
  return true;
}

}  // namespace fx::host
