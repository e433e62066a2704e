#include "effects/person_key/key_choke.h"

#include <algorithm>
#include <cmath>

#include "effects/person_key/key_passes_glsl.h"
#include "fx/shader_source.h"

namespace fx {

namespace {

// "Choke" at which the mask is used as drawn.
constexpr float kNeutral = 0.5f;

}  // namespace

void KeyChoke::deinitGL() {
  program_.release();
  target_.release();
}

GLuint KeyChoke::apply(GLuint mask, int width, int height, float choke, const FullscreenTriangle& triangle) {
  // Compared exactly: at the default the key uses the mask as the analysis drew it.
  if (choke == kNeutral) return mask;
  Program* program = program_.ready("person-key-choke", [] { return withPrelude(kPersonKeyChokeBody); });
  if (!program) return mask;
  const float reach = std::min(std::fabs(choke - kNeutral) * 2.0f, 1.0f) * kReach;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, mask);
  // The mask's own size, whatever rule the analysis draws it at: finer is
  // wasted, coarser would blur the edge.
  GLint maskWidth = 0, maskHeight = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &maskWidth);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &maskHeight);
  if (maskWidth < 1 || maskHeight < 1 || !target_.ensure({maskWidth, maskHeight, GL_R8})) return mask;
  // A target made just now left unit 0 empty.
  glBindTexture(GL_TEXTURE_2D, mask);
  glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
  glViewport(0, 0, maskWidth, maskHeight);
  glDisable(GL_BLEND);
  glUseProgram(program->id());
  program->set("uMask", 0);
  // The reach is in picture heights: across, one height is height / width of uv.
  program->set("uReach", reach * static_cast<float>(height) / static_cast<float>(std::max(width, 1)), reach);
  program->set("uDilate", choke > kNeutral ? 1.0f : 0.0f);
  triangle.draw();
  return target_.texture.id;
}

}  // namespace fx
