#include "gl/fullscreen_triangle.h"

namespace fx {

// Vertex i -> p = ((i << 1) & 2, i & 2): (0,0), (2,0), (0,2). The clip-space
// triangle (-1,-1), (3,-1), (-1,3) covers the viewport; vUV is 0..1 inside it.
const char* const kFullscreenVertexShader = R"(#version 410 core
out vec2 vUV;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUV = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

bool FullscreenTriangle::create() {
  if (vertexArray == 0) glGenVertexArrays(1, &vertexArray);
  return vertexArray != 0;
}

void FullscreenTriangle::destroy() {
  if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
  vertexArray = 0;
}

void FullscreenTriangle::draw() const {
  glBindVertexArray(vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
}

}  // namespace fx
