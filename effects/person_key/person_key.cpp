#include "effects/person_key/person_key.h"

#include <algorithm>
#include <string>

#include "effects/person_key/look_glsl.h"
#include "fx/shader_source.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl.h"

namespace fx {

namespace {

constexpr const char* kKey = "Key";
constexpr const char* kLook = "Look";
constexpr const char* kPercent = "0|100|%.0f %%";
// "Choke" reads as how far the edge moves: -100 % pulls it fully in, 0 leaves
// it, +100 % pushes it fully out.
constexpr const char* kChoke = "-100|100|%+.0f %%";

Effect* createPersonKey(const EffectDesc& desc) { return new PersonKey(desc); }

}  // namespace

// The background is removed by default: dropped on a layer, the person
// floats over whatever is below.
const ParamDef kPersonKeyParams[kPersonKeyParamCount] = {
    {"Background", ParamKind::Range, 0.0f, kKey, nullptr, kPercent},
    {"BG Darken", ParamKind::Range, 0.5f, kKey, nullptr, kPercent},
    {"BG Desaturate", ParamKind::Range, 0.5f, kKey, nullptr, kPercent},
    {"BG Blur", ParamKind::Range, 0.0f, kKey, nullptr, kPercent},
    {"Invert", ParamKind::Toggle, 0.0f, kKey, nullptr, nullptr},
    {"Choke", ParamKind::Range, 0.5f, kKey, nullptr, kChoke},
    {"Outline", ParamKind::Range, 0.0f, kLook, nullptr, kPercent},
    {"Outline Hue", ParamKind::Range, 0.55f, kLook, nullptr, "0|360|%.0f deg"},
    {"Face Light", ParamKind::Range, 0.0f, kLook, nullptr, kPercent},
};

// A host reads exactly 16 bytes of a plugin's name: "Zelvo FX Person Key"
// would show cut off as "Zelvo FX Person ", so the host sees "Zelvo Person Key"
// and the description carries the full name.
const EffectDesc kPersonKeyEffect = {
    "Zx09",
    "Zelvo Person Key",
    "zelvo-fx-person-key",
    "Zelvo FX Person Key: cuts the live person out of the picture, background removed, darkened or blurred, "
    "inverted key, choke, glow outline, face light (Zelvo FX)",
    // People anywhere in the frame: the search finds small and far people,
    // the zoom keys each at the square network's full resolution.
    kEffectUsesSubject | kEffectUsesFace | kEffectFindsPeopleInWideScenes | kEffectSearchesPeople |
        kEffectZoomsOnPeople,
    kPersonKeyParams,
    kPersonKeyParamCount,
    &createPersonKey,
};

namespace {

// The glow's and the blur's units in the main pass (units 0 and 1 carry the
// input and the mask).
constexpr int kGlowUnit = 2;
constexpr int kBlurUnit = 3;
// Up to this "BG Blur" the blurred colour fades in over the sharp one: the
// reduced blur has a floor of a few pixels, and the control should start
// from nothing.
constexpr float kBlurFadeIn = 0.1f;

}  // namespace

PersonKey::PersonKey(const EffectDesc& desc) : PassEffect(kPersonKeyLookSource, desc) {}

void PersonKey::deinitExtraGL() {
  turnsProgram_.release();
  glow_.deinitGL();
  choke_.deinitGL();
  blur_.deinitGL();
}

void PersonKey::render(const Frame& frame) {
  Frame keyed = frame;
  // Without a mask that separates a person (the white texture) there is no
  // edge to move.
  if (frame.maskActive) {
    keyed.maskTexture = choke_.apply(frame.maskTexture, frame.width, frame.height, frame.params[kKeyChoke], triangle());
  }
  Program* turns = nullptr;
  if (frame.params[kKeyBGBlur] > 0.0f || frame.params[kKeyInvert] > 0.5f) {
    turns = turnsProgram_.ready("person-key-turns", [this] {
      return assembleEffectSource((std::string(kPersonKeyTurnsDefine) + kPersonKeyLookSource).c_str(), desc().params,
                                  desc().paramCount);
    });
  }
  // Without the variant (both off, or its build failed) the default program.
  if (!turns) {
    PassEffect::render(keyed);
    return;
  }
  prePass(keyed);
  drawMainPass(keyed, *turns);
}

void PersonKey::prePass(const Frame& frame) {
  const float blur = frame.params[kKeyBGBlur];
  blurDrawn_ = blur > 0.0f &&
               blur_.draw(frame, frame.maskTexture, std::min(blur, 1.0f), frame.params[kKeyInvert] > 0.5f, triangle());
  const float outline = frame.params[kKeyOutline];
  if (outline > 0.0f) glow_.draw(frame.maskTexture, frame.width, frame.height, outline, triangle());
}

void PersonKey::setExtraUniforms(const Frame& frame, Program& program) {
  // Without an outline the glow's weight is 0; any texture will do, and the
  // mask is always there.
  const GLuint glow = frame.params[kKeyOutline] > 0.0f ? glow_.textureOr(frame.maskTexture) : frame.maskTexture;
  program.setTexture("uGlow", kGlowUnit, glow);
  // Without a blur drawn this frame its weight is 0 and the texture unread.
  program.setTexture("uBlur", kBlurUnit, blurDrawn_ ? blur_.texture() : frame.maskTexture);
  program.set("uBlurMix", blurDrawn_ ? std::min(frame.params[kKeyBGBlur] / kBlurFadeIn, 1.0f) : 0.0f);
}

}  // namespace fx
