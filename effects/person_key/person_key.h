// The person key: the live person cut out of the picture for layering.
// A single-pass effect over the framework's person analysis: it reads the
// refined mask and the person/face state through the standard uniforms.
// Its descriptor, with the parameter rows, opens effects/person_key/person_key.cpp.
#pragma once
#include "effects/person_key/background_blur.h"
#include "effects/person_key/key_choke.h"
#include "effects/person_key/key_glow.h"
#include "fx/effect_desc.h"
#include "fx/pass_effect.h"
#include "gl/program.h"
#include "gl/program_on_demand.h"
#include "gl/target.h"

namespace fx {

// The effect "Zelvo FX Person Key" (registered as "Zelvo Person Key": host
// names are 16 bytes): identity, its nine rows, the person analysis with the
// face.
extern const EffectDesc kPersonKeyEffect;

// The rows, in the order of the values the host hands the effect and of uP.
enum PersonKeyParam : int {
  kKeyBackground = 0,    // "Background": 0 removes the background, 1 keeps it whole
  kKeyBGDarken = 1,      // "BG Darken": darkens the kept background
  kKeyBGDesaturate = 2,  // "BG Desaturate": takes the colour out of the kept background
  kKeyBGBlur = 3,        // "BG Blur": blurs the kept background, the person stays sharp
  kKeyInvert = 4,        // "Invert": keeps the background and cuts the person out
  kKeyChoke = 5,         // "Choke": below 0.5 pulls the key's edge in, above pushes it out
  kKeyOutline = 6,       // "Outline": width and strength of a glow around the person
  kKeyOutlineHue = 7,    // "Outline Hue": the glow's colour
  kKeyFaceLight = 8,     // "Face Light": a soft light on the face
  kPersonKeyParamCount = 9,
};

extern const ParamDef kPersonKeyParams[kPersonKeyParamCount];

class PersonKey : public PassEffect {
 public:
  // desc names the main program and gives the rows the look reads (normally
  // kPersonKeyEffect). Makes no GL object.
  explicit PersonKey(const EffectDesc& desc);

  // The choke first; then the frame goes on with the choked mask as its
  // maskTexture, so the glow, the blur and the main pass all see the same
  // edge. The main pass uses the variant with "BG Blur" and "Invert" only
  // while one of them is on.
  void render(const Frame& frame) override;

 protected:
  // The variant with "BG Blur" and "Invert", the choke, the glow and the blur
  // build their programs the first time they are used: an instance that
  // keeps them at their defaults keeps none of them.
  void deinitExtraGL() override;
  // The glow's blur of the mask, only while "Outline" is up, and the
  // background's blur, only while "BG Blur" is up.
  void prePass(const Frame& frame) override;
  void setExtraUniforms(const Frame& frame, Program& program) override;

 private:
  ProgramOnDemand turnsProgram_;  // "person-key-turns": the main program with "BG Blur" and "Invert"
  KeyChoke choke_;
  KeyGlow glow_;
  BackgroundBlur blur_;
  bool blurDrawn_ = false;  // this frame's prePass drew the blur
};

}  // namespace fx
