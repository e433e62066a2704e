#include "effects/person_key/background_blur.h"

#include <algorithm>

#include "effects/person_key/key_passes_glsl.h"
#include "fx/shader_source.h"

namespace fx {

namespace {

// The Gaussian of "person-key-blur" is 3.5 tap steps wide (one sigma).
constexpr float kStepsPerSigma = 3.5f;

// One pass of the blur: target bound, viewport set, blending off, program
// current; the caller binds textures and sets uniforms.
void beginPass(const Target& target, const Program& program) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, target.texture.width, target.texture.height);
  glDisable(GL_BLEND);
  glUseProgram(program.id());
}

}  // namespace

void BackgroundBlur::deinitGL() {
  down_.release();
  blur_.release();
  a_.release();
  b_.release();
}

bool BackgroundBlur::draw(const Frame& frame, GLuint mask, float amount, bool inverted,
                          const FullscreenTriangle& triangle) {
  Program* down = down_.ready("person-key-blur-down", [] { return withPrelude(kPersonKeyBlurDownBody); });
  Program* blur = blur_.ready("person-key-blur", [] { return withPrelude(kPersonKeyBlurBody); });
  if (!down || !blur) return false;
  const int width = std::max(frame.width / kDivisor, 1);
  const int height = std::max(frame.height / kDivisor, 1);
  // Eight bits are enough: where the layer's weight is too small for its
  // colour to divide back well, the layer itself hardly shows (that pixel's
  // surroundings are nearly all of the kept side). Half floats cost more than
  // the blur's arithmetic on a software rasteriser.
  if (!a_.ensure({width, height, GL_RGBA8}) || !b_.ensure({width, height, GL_RGBA8})) {
    return false;
  }

  beginPass(a_, *down);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, mask);
  down->set("uIn", 0);
  down->set("uMask", 1);
  down->set("uMax", frame.maxU, frame.maxV);
  down->set("uTexel", 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
  down->set("uInvert", inverted ? 1.0f : 0.0f);
  triangle.draw();

  // One tap step in picture heights; across, one height is height / width of uv.
  const float step = amount * kRadius * 0.5f / kStepsPerSigma;
  const float aspect = static_cast<float>(frame.height) / static_cast<float>(std::max(frame.width, 1));
  glActiveTexture(GL_TEXTURE0);
  beginPass(b_, *blur);
  glBindTexture(GL_TEXTURE_2D, a_.texture.id);
  blur->set("uSrc", 0);
  blur->set("uStep", step * aspect, 0.0f);
  triangle.draw();
  beginPass(a_, *blur);
  glBindTexture(GL_TEXTURE_2D, b_.texture.id);
  blur->set("uStep", 0.0f, step);
  triangle.draw();
  return true;
}

}  // namespace fx
