// The scoped pixel-store guard.
#include "gl/pixel_store_scope.h"

namespace fx {

PixelStoreScope::PixelStoreScope(PixelDirection direction, GLuint buffer)
    : bufferTarget_(direction == PixelDirection::Pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER),
      alignmentName_(direction == PixelDirection::Pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT),
      buffer_(buffer) {
  glGetIntegerv(direction == PixelDirection::Pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING,
                &savedBuffer_);
  // Bound only when it changes: a transfer without a buffer costs no bind in
  // the usual case of none bound.
  if (static_cast<GLuint>(savedBuffer_) != buffer_) glBindBuffer(bufferTarget_, buffer_);
  glGetIntegerv(alignmentName_, &savedAlignment_);
  glPixelStorei(alignmentName_, 1);
}

PixelStoreScope::~PixelStoreScope() {
  glPixelStorei(alignmentName_, savedAlignment_);
  if (static_cast<GLuint>(savedBuffer_) != buffer_) glBindBuffer(bufferTarget_, static_cast<GLuint>(savedBuffer_));
}

}  // namespace fx
