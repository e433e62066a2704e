// One-value GL state queries for the host library's state checks and the
// leftover-state table.
#pragma once

#include "gl/gl.h"

namespace fx::host {

inline GLint glInteger(GLenum what) {
  GLint value = 0;
  glGetIntegerv(what, &value);
  return value;
}

}  // namespace fx::host
