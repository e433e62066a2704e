#include "fx/pass_effect.h"

#include <string>

#include "fx/shader_source.h"
#include "fx/standard_uniforms.h"

namespace fx {

PassEffect::PassEffect(const char* source, const EffectDesc& desc)
    : source_(source), desc_(&desc) {}

bool PassEffect::initGL() {
  if (!triangle_.create()) return false;
  const std::string fragment = assembleEffectSource(source_, desc_->params, desc_->paramCount);
  // Named after the effect, so a compile error in its text names the plugin.
  if (!program_.build(kFullscreenVertexShader, fragment.c_str(), desc_->name)) return false;
  return initExtraGL();
}

void PassEffect::deinitGL() {
  deinitExtraGL();
  program_.release();
  triangle_.destroy();
}

void PassEffect::render(const Frame& frame) {
  prePass(frame);
  drawMainPass(frame, program_);
}

void PassEffect::drawMainPass(const Frame& frame, Program& program) {
  glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
  glViewport(0, 0, frame.width, frame.height);
  // The main pass overwrites the output; the dry/wet mix is in the shader.
  glDisable(GL_BLEND);
  setStandardUniforms(program, frame, desc_->paramCount);
  setExtraUniforms(frame, program);
  triangle_.draw();
}

}  // namespace fx
