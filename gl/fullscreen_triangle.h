// The one full-screen triangle every pass draws: an empty vertex array and a
// vertex shader that makes the three corners from gl_VertexID alone.
#pragma once
#include "gl/gl.h"

namespace fx {

// "#version 410 core" vertex shader with output vUV (vec2). Vertices 0, 1, 2
// land at clip (-1,-1), (3,-1), (-1,3); across the viewport vUV runs from
// (0,0) at the lower-left corner to (1,1) at the upper-right corner.
extern const char* const kFullscreenVertexShader;

struct FullscreenTriangle {
  // Owns GL names: not copied, so a name is never deleted twice.
  FullscreenTriangle() = default;
  FullscreenTriangle(const FullscreenTriangle&) = delete;
  FullscreenTriangle& operator=(const FullscreenTriangle&) = delete;

  GLuint vertexArray = 0;  // 0 = none; no buffers, no enabled attributes

  // Makes the vertex array once; calling again keeps the same one. Returns
  // true when a vertex array exists.
  bool create();
  // Deletes the vertex array (if any).
  void destroy();
  // Draws three vertices with this vertex array, then unbinds it. The caller
  // has bound framebuffer, viewport, program, uniforms and textures.
  void draw() const;
};

}  // namespace fx
