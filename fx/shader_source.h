// The fixed GLSL texts of the framework and the builders that join them.
// Shaders are GLSL 4.10 core; every text begins with a newline so the pieces
// join without separators after the version line.
#pragma once
#include <string>

#include "fx/effect_desc.h"

// The size of the effect shaders' uP array: how many parameter values an
// effect's shader can read. A macro only so that the GLSL text can spell it.
#define FX_PARAM_SLOTS 32

namespace fx {

constexpr int kParamSlots = FX_PARAM_SLOTS;

// Helpers shared by every shader: fxHash12, fxHash22, fxHash11, fxNoise,
// fxLuma, fxUnpremul, fxStripe.
extern const char* const kPrelude;
// Effect shaders only: in vUV, out fragColor, the standard uniforms (uIn,
// uMask, uMax, uRes, uTime, uMix, uP[kParamSlots], uBox, uHead, uFace, uHasFace,
// uHasPerson, uPerson, uBeat, uFrame, uPLum, uFLum) and the helpers autoLevel,
// srcPM, srcRGB, srcA, person, scanV.
extern const char* const kEffectDeclarations;
// main() of every effect shader: fragColor = mix(srcPM(vUV),
// clamp(effect(vUV), 0, 1), clamp(uMix, 0, 1)).
extern const char* const kEffectMain;

// Version line + prelude + body: for programs that are not effects.
std::string withPrelude(const char* body);
// Version line + prelude + declarations + a name for each parameter row +
// the effect's text + main. Row i (i < kParamSlots) is readable by name as
// `#define pPixelSize uP[i]`: see paramGlslName.
std::string assembleEffectSource(const char* effectSource, const ParamDef* params = nullptr,
                                 int paramCount = 0);

// The GLSL name of a parameter row: "p" followed by the letters and digits
// of each word of the row's name, each word starting with a capital ("Pixel
// Size" -> "pPixelSize", "BG Darken" -> "pBGDarken"). Empty for a name
// without letters or digits.
std::string paramGlslName(const char* rowName);

}  // namespace fx
