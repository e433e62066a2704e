// A single-pass effect: the subclass's GLSL function `vec4 effect(vec2 uv)`
// is wrapped into a full fragment shader that mixes its result with the
// source by "Mix", drawn over the whole output each frame with the standard
// uniforms. Four hooks let a subclass add GL objects, earlier passes and
// extra uniforms.
#pragma once
#include "fx/effect.h"
#include "fx/effect_desc.h"
#include "gl/fullscreen_triangle.h"
#include "gl/program.h"

namespace fx {

class PassEffect : public Effect {
 public:
  // source: the effect's GLSL text, static for the life of the object.
  // desc: the effect's descriptor, which outlives the object. It names the
  // main program (so compile errors carry the display name), gives the
  // parameter rows the shader reads by name and the number of values
  // uploaded as uP.
  PassEffect(const char* source, const EffectDesc& desc);
  PassEffect(const PassEffect&) = delete;
  PassEffect& operator=(const PassEffect&) = delete;

  bool initGL() override;
  void deinitGL() override;
  void render(const Frame& frame) override;

 protected:
  // Makes the subclass's own GL objects after the main program was built.
  virtual bool initExtraGL() { return true; }
  // Releases them; called first by deinitGL().
  virtual void deinitExtraGL() {}
  // Draws the subclass's passes before the main pass, into its own targets.
  // Whatever it leaves bound does not matter to the main pass.
  virtual void prePass(const Frame& frame) { (void)frame; }
  // Sets extra uniforms on the main program (current at that moment) after
  // the standard ones; extra textures go on units 2 and above.
  virtual void setExtraUniforms(const Frame& frame, Program& program) {
    (void)frame;
    (void)program;
  }

  // The main pass with program (the main program, or a variant of it that
  // the subclass built from the same kind of source): the output bound, the
  // standard and the extra uniforms set, blending off. render() is
  // prePass() then this with the main program.
  void drawMainPass(const Frame& frame, Program& program);

  // The vertex array for the subclass's own full-screen passes.
  const FullscreenTriangle& triangle() const { return triangle_; }
  const EffectDesc& desc() const { return *desc_; }

 private:
  const char* source_;
  Program program_;
  FullscreenTriangle triangle_;
  const EffectDesc* desc_;
};

}  // namespace fx
