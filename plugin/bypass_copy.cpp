/*
 * Draws the used part of the input texture over the output framebuffer with a plain copy shader.
 * initGL must have built the program before draw uses it.
 */
#include "plugin/bypass_copy.h"

#include <string>

#include "fx/shader_source.h"
#include "gl/gl.h"

namespace fx {

namespace {

// The used part of the input, unchanged.
constexpr const char* kCopyBody = R"(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() {
  fragColor = texture(uIn, fxUsedUV(uIn, vUV, uMax));
}
)";

}  // namespace

bool BypassCopy::initGL() {
  return program_.build(kFullscreenVertexShader, withPrelude(kCopyBody).c_str(), "copy");
}

void BypassCopy::deinitGL() { program_.release(); }

void BypassCopy::draw(const Frame& frame, const FullscreenTriangle& triangle) {
  glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
  glViewport(0, 0, frame.width, frame.height);
  // Blending would mix the copy with what the framebuffer already holds.
  glDisable(GL_BLEND);
  glUseProgram(program_.id());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
  // Sampler 0 matches the texture unit made active above.
  program_.set("uIn", 0);
  program_.set("uMax", frame.maxU, frame.maxV);
  triangle.draw();
}

}  // namespace fx
