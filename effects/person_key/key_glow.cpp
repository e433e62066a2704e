/*
 * Renders one full-screen pass per draw into a reduced target, which keeps the result for
 * textureOr until the next draw or deinitGL.
 */
#include "effects/person_key/key_glow.h"

#include <algorithm>

#include "effects/person_key/key_passes_glsl.h"
#include "fx/shader_source.h"

namespace fx {

namespace {

// The rings' radius in picture heights: at "Outline" 0 and the growth up to 1.
constexpr float kRadiusFloor = 0.004f;
// At "Outline" 0.5 the radius is 0.004 + 0.015 = 0.019, about 20.5 pixels at 1080 rows.
constexpr float kRadiusPerOutline = 0.03f;

}  // namespace

void KeyGlow::deinitGL() {
  program_.release();
  target_.release();
}

void KeyGlow::draw(GLuint mask, int width, int height, float outline, const FullscreenTriangle& triangle) {
  // Sides under 4 pixels divide to 0, hence the floor of 1.
  const int glowWidth = std::max(width / kDivisor, 1);
  const int glowHeight = std::max(height / kDivisor, 1);
  Program* program = program_.ready("person-key-glow", [] { return withPrelude(kPersonKeyGlowBody); });
  if (!program || !target_.ensure({glowWidth, glowHeight, GL_R8})) return;
  glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
  glViewport(0, 0, glowWidth, glowHeight);
  glDisable(GL_BLEND);
  glUseProgram(program->id());
  program->setTexture("uMask", 0, mask);
  // The output's size, not the target's: the shader needs only the aspect ratio, which the
  // truncated quarter sides can skew.
  program->set("uRes", static_cast<float>(width), static_cast<float>(height));
  program->set("uRadius", kRadiusFloor + kRadiusPerOutline * outline);
  triangle.draw();
}

}  // namespace fx
