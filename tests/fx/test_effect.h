// A minimal pass effect and the GL objects a frame needs (input texture, mask
// texture, output target), for the framework tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fx/effect_desc.h"
#include "fx/pass_effect.h"
#include "gl/target.h"
#include "gl/texture.h"

namespace fx::test {

inline EffectDesc makeDesc(const char* name, std::int32_t paramCount) {
  return EffectDesc{"Tst0", name, "test-fx", "a test effect", 0u, nullptr, paramCount, nullptr};
}

// Renders `source` through PassEffect and records the hooks it sees.
class TestEffect : public PassEffect {
 public:
  TestEffect(const char* source, const EffectDesc& desc) : PassEffect(source, desc) {}

  std::vector<std::string> events;
  bool recordEvents = true;  // off where the test itself must not allocate
  bool extraGlResult = true;
  float extra = 0.0f;       // uploaded as "uExtra" when set
  bool messUpInPrePass = false;
  Target scratch;           // drawn into by a messy pre-pass
  GLint programInExtra = -1;
  GLint activeUnitInExtra = -1;
  GLuint mainProgram = 0;

 protected:
  void record(const char* event) {
    if (recordEvents) events.emplace_back(event);
  }
  bool initExtraGL() override {
    record("initExtraGL");
    return extraGlResult;
  }
  void deinitExtraGL() override {
    record("deinitExtraGL");
    scratch.release();
  }
  void prePass(const Frame& frame) override {
    record("prePass");
    if (!messUpInPrePass) return;
    // Leaves behind what a real pre-pass might: its own framebuffer, viewport,
    // program and blending.
    scratch.ensure({3, 3, GL_RGBA8});
    scratch.bind(frame.outputFramebuffer);
    glViewport(0, 0, 3, 3);
    glUseProgram(0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glActiveTexture(GL_TEXTURE3);
  }
  void setExtraUniforms(const Frame& frame, Program& program) override {
    (void)frame;
    record("setExtraUniforms");
    glGetIntegerv(GL_CURRENT_PROGRAM, &programInExtra);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnitInExtra);
    mainProgram = program.id();
    program.set("uExtra", extra);
  }
};

}  // namespace fx::test
