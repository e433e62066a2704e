// One scoped guard for pixel transfers between client memory or a buffer and
// GL: for its lifetime rows are tightly packed (alignment 1) and the given
// pixel buffer (0: none, so pointers are client addresses) is bound for the
// direction; on leaving, the alignment and the buffer binding found at entry
// are restored. Hosts set their own alignment and may leave a pixel buffer
// bound, and rely on getting both back.
#pragma once
#include "gl/gl.h"

namespace fx {

enum class PixelDirection {
  Unpack,  // client memory or buffer -> texture (glTexImage2D, glTexSubImage2D)
  Pack,    // framebuffer -> client memory or buffer (glReadPixels)
};

class PixelStoreScope {
 public:
  PixelStoreScope(PixelDirection direction, GLuint buffer);
  ~PixelStoreScope();
  PixelStoreScope(const PixelStoreScope&) = delete;
  PixelStoreScope& operator=(const PixelStoreScope&) = delete;

 private:
  GLenum bufferTarget_;
  GLenum alignmentName_;
  GLint savedBuffer_ = 0;
  GLint savedAlignment_ = 4;
  GLuint buffer_;
};

}  // namespace fx
