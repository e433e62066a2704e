// The full-screen triangle covers every pixel of the viewport with vUV
// running from (0,0) at the lower-left to (1,1) at the upper-right corner.
#include "gl/fullscreen_triangle.h"

#include <cmath>
#include <vector>

#include "gl/program.h"
#include "gl/target.h"
#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using test::GlTest;

// Follows a FullscreenTriangle through its life on a real GL context, then checks what it draws.
// The first test tracks only the vertex array name, while the second renders into a small
// off-screen float target and compares the pixels read back with computed coordinates. Each test
// frees its objects by hand at its end, since the context is shared with the tests that follow.
TEST_F(GlTest, CreateTwiceKeepsOneVertexArrayAndDestroyForgetsIt) {
  FullscreenTriangle triangle;
  ASSERT_TRUE(triangle.create());
  const GLuint name = triangle.vertexArray;
  ASSERT_TRUE(triangle.create());
  EXPECT_EQ(triangle.vertexArray, name);
  glBindVertexArray(name);  // a name is a vertex array only once bound
  glBindVertexArray(0);
  EXPECT_TRUE(glIsVertexArray(name));
  triangle.destroy();
  EXPECT_EQ(triangle.vertexArray, 0u);
  EXPECT_FALSE(glIsVertexArray(name));
  triangle.destroy();
}

TEST_F(GlTest, TriangleDrawsVuvAtEveryPixelCentre) {
  constexpr int kW = 5, kH = 3;
  Program program;
  // Blue is a constant independent of vUV, so it serves as the coverage marker checked for each
  // pixel below.
  ASSERT_TRUE(program.build(kFullscreenVertexShader, R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
void main() { fragColor = vec4(vUV, 0.25, 1.0); }
)", "uv"));
  Target target;
  // Float storage keeps the fractions within the 1e-5 tolerance; 8-bit channels would round to
  // steps of about 0.004.
  ASSERT_TRUE(target.allocate({kW, kH, GL_RGBA32F, Filter::Nearest}));
  FullscreenTriangle triangle;
  ASSERT_TRUE(triangle.create());

  target.bind(0);
  glViewport(0, 0, kW, kH);
  glUseProgram(program.id());
  triangle.draw();
  GLint vertexArray = -1;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  EXPECT_EQ(vertexArray, 0);

  const std::vector<float> pixels = test::readRgba32f(target.framebuffer, kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const float* p = &pixels[(static_cast<std::size_t>(y) * kW + x) * 4];
      // Interpolated values are sampled at pixel centres, hence the half: with kW = 5, x = 0 gives
      // 0.1 and x = 4 gives 0.9.
      EXPECT_NEAR(p[0], (x + 0.5f) / kW, 1e-5f) << x << "," << y;
      EXPECT_NEAR(p[1], (y + 0.5f) / kH, 1e-5f) << x << "," << y;
      EXPECT_EQ(p[2], 0.25f) << "pixel not covered: " << x << "," << y;
    }
  }
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  triangle.destroy();
  target.release();
  program.release();
}

}  // namespace
}  // namespace fx
