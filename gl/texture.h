// A 2D texture owned by value: its GL name is deleted only by release().
#pragma once
#include "gl/gl.h"

namespace fx {

enum class Filter { Linear, Nearest };    // min and mag filter alike; no mipmaps
enum class Wrap { ClampToEdge, Repeat };  // S and T alike

// What a texture or a render target's texture is: size, internal format,
// filter and wrap. Linear, clamped textures are the usual kind:
// {width, height, GL_RGBA8}; others name what differs,
// {width, height, GL_RGBA32F, Filter::Nearest}.
struct TextureDesc {
  int width = 1;
  int height = 1;
  GLenum format = GL_RGBA8;  // internal format
  Filter filter = Filter::Linear;
  Wrap wrap = Wrap::ClampToEdge;
};

struct Texture {
  // Owns GL names: not copied, so a name is never deleted twice.
  Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  GLuint id = 0;      // 0 = no texture
  GLint width = 0;    // pixels, at least 1 once allocated
  GLint height = 0;   // pixels, at least 1 once allocated
  GLenum format = 0;  // internal format it was allocated with (GL_RGBA8, GL_R8, ...)

  // (Re)creates the texture as desc says: any previous one is deleted first,
  // sizes below 1 become 1, level 0 is defined from pixels (null leaves it
  // uninitialised), no mipmaps. Upload format and type are derived from the
  // internal format unless given (nonzero). Leaves the active unit's 2D binding
  // empty. Returns true when GL reported no error for the allocation; on false
  // the name stays recorded so a later allocate() or release() deletes it. A
  // side above GL_MAX_TEXTURE_SIZE is refused before any GL object is made
  // (false, all fields zero).
  bool allocate(const TextureDesc& desc, const void* pixels = nullptr, GLenum uploadFormat = 0, GLenum uploadType = 0);

  // Replaces level 0 with pixels of the texture's size, in the layout of its
  // internal format, tightly packed rows (unpack alignment 1, the host's
  // alignment given back), read from client memory even when a host left a
  // pixel-unpack buffer bound. Leaves the active unit's 2D binding empty.
  // Does nothing without a texture.
  void upload(const void* pixels) const;
  // Deletes the texture (if any) and zeroes all fields.
  void release();
};

}  // namespace fx
