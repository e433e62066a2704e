/*
 * Builds the complete GLSL text of a fragment shader by joining fixed pieces in a fixed order. The
 * version line comes first, then the shared helpers; an effect shader adds the declarations, which
 * call those helpers, the parameter names, the effect's own text and lastly a main() that calls
 * it. Parameter names are plain macros over uP, so reading a row by name costs no extra uniform.
 * Nothing is compiled here: PassEffect hands the finished string to its program.
 */
#include "fx/shader_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// The array size spelt as text inside the GLSL declarations.
#define FX_TEXT(x) FX_TEXT_OF(x)
// The second step lets the argument expand before # quotes it: FX_TEXT(FX_PARAM_SLOTS) gives "32",
// while FX_TEXT_OF alone would give "FX_PARAM_SLOTS".
#define FX_TEXT_OF(x) #x

namespace fx {
namespace {

const char kVersionLine[] = "#version 410 core\n";

// ASCII only, whatever the locale: GLSL names are ASCII.
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One "#define <name> uP[i]" line per row that has a name of its own: rows
// without letters or digits, repeated names and rows past uP's end get none.
std::string paramDefines(const ParamDef* params, int paramCount) {
  std::string defines;
  if (!params) return defines;
  // The first row keeps a shared name. "Gain" and "gain!" both become pGain, and a second #define
  // with another index would be a GLSL redefinition error.
  std::vector<std::string> used;
  // The index is the row's own position, so skipped rows still use up a slot, matching the upload
  // in setStandardUniforms: rows "Size", "--", "Tint" give pSize uP[0] and pTint uP[2].
  for (int i = 0; i < paramCount && i < kParamSlots; ++i) {
    const std::string name = paramGlslName(params[i].name);
    if (name.empty() || std::find(used.begin(), used.end(), name) != used.end()) continue;
    used.push_back(name);
    char index[24];
    std::snprintf(index, sizeof index, " uP[%d]\n", i);
    defines += "#define ";
    defines += name;
    defines += index;
  }
  return defines;
}

}  // namespace

// In fxUsedUV, a 2048-texel side with used 0.5 is clamped to at most 1023.5 / 2048, the centre of
// texel 1023. The inner max keeps the upper limit from dropping below the lower one when less than
// one texel is used.
const char* const kPrelude = R"(
// Hashes without sine: stable across GPUs and precisions.
float fxHash12(vec2 p) {
  vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}
vec2 fxHash22(vec2 p) {
  vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
  q += dot(q, q.yzx + 33.33);
  return fract(vec2(q.x + q.y, q.x + q.z) * vec2(q.z, q.y));
}
float fxHash11(float p) {
  p = fract(p * 0.1031);
  p *= p + 33.33;
  p *= p + p;
  return fract(p);
}
// Value noise on the integer lattice, smoothstep-interpolated.
float fxNoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(fxHash12(i), fxHash12(i + vec2(1.0, 0.0)), u.x),
             mix(fxHash12(i + vec2(0.0, 1.0)), fxHash12(i + vec2(1.0, 1.0)), u.x), u.y);
}
// Where to sample the used part of an input texture for uv in 0..1 over the
// picture (used: the used part, uMax). Clamped to the centres of the outermost
// used texels, so linear filtering never blends in the texels beyond the
// picture's right and top edges (a host's larger texture holds anything
// there) when the picture is magnified or sampled between texels.
vec2 fxUsedUV(sampler2D s, vec2 uv, vec2 used) {
  vec2 h = 0.5 / vec2(textureSize(s, 0));
  return clamp(clamp(uv, 0.0, 1.0) * used, h, max(used - h, h));
}
// Rec. 709 luma.
float fxLuma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 fxUnpremul(vec4 c) { return c.a > 0.0001 ? c.rgb / c.a : vec3(0.0); }
// 1 on the first duty fraction of every period, else 0.
float fxStripe(float coord, float period, float duty) {
  return fract(coord / period) <= duty ? 1.0 : 0.0;
}
)";

// Needs kPrelude before it. In autoLevel the 0.08 floor avoids dividing by zero on a flat picture;
// with the range 0.1..0.9, luma 0.5 maps to 0.5. In scanV a height of 1080 gives 1.69, raised to a
// period of 2, so columns alternate between full stripe and none.
const char* const kEffectDeclarations = R"(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;    // input, premultiplied, unit 0
uniform sampler2D uMask;  // subject mask (red), unit 1
uniform vec2 uMax;        // used part of the input texture
uniform vec2 uRes;        // output size in pixels
uniform float uTime;
uniform float uMix;
uniform float uP[)" FX_TEXT(FX_PARAM_SLOTS) R"(];     // the effect's parameter values
uniform vec4 uBox;
uniform vec3 uHead;
uniform vec4 uFace;
uniform float uHasFace;
uniform float uHasPerson;
uniform float uPerson;
uniform float uBeat;
uniform float uFrame;
uniform vec3 uPLum;
uniform vec3 uFLum;
// Maps luma from a 10 %..90 % range (uPLum or uFLum) to 0..1.
float autoLevel(float l, vec3 r) { return clamp((l - r.x) / max(r.z - r.x, 0.08), 0.0, 1.0); }
vec4 srcPM(vec2 uv) { return texture(uIn, fxUsedUV(uIn, uv, uMax)); }
vec3 srcRGB(vec2 uv) { return fxUnpremul(srcPM(uv)); }
float srcA(vec2 uv) { return srcPM(uv).a; }
// The mask covers the whole output, so no uMax here.
float person(vec2 uv) { return texture(uMask, clamp(uv, 0.0, 1.0)).r; }
// Fine vertical stripes at px (output pixels), about 640 across the height.
float scanV(vec2 px, float amount) {
  float period = max(2.0, uRes.y / 640.0);
  // Evaluated at the pixel's index, not its centre: at the centre a 2-pixel
  // period samples the cosine only at its zeros and the stripes vanish.
  float s = 0.5 + 0.5 * cos(6.2831853 * floor(px.x) / period);
  return 1.0 - amount * 0.22 * s;
}
)";

// The effect's result is blended with the premultiplied source, so effect() has to return
// premultiplied colour too.
const char* const kEffectMain = R"(
void main() {
  vec4 o = effect(vUV);
  vec4 s = srcPM(vUV);
  fragColor = mix(s, clamp(o, 0.0, 1.0), clamp(uMix, 0.0, 1.0));
}
)";

std::string withPrelude(const char* body) {
  std::string source;
  // sizeof also counts the terminating zero, so the reserved size is one more than needed and the
  // appends don't reallocate.
  source.reserve(sizeof(kVersionLine) + std::strlen(kPrelude) + std::strlen(body));
  source += kVersionLine;
  source += kPrelude;
  source += body;
  return source;
}

std::string assembleEffectSource(const char* effectSource, const ParamDef* params, int paramCount) {
  const std::string defines = paramDefines(params, paramCount);
  std::string source;
  source.reserve(sizeof(kVersionLine) + std::strlen(kPrelude) + std::strlen(kEffectDeclarations) + 1 +
                 defines.size() + std::strlen(effectSource) + std::strlen(kEffectMain));
  source += kVersionLine;
  source += kPrelude;
  source += kEffectDeclarations;
  // The macros rewrite every matching token after them, so a local variable named pSize in the
  // effect's text would turn into uP[0] if a row "Size" has that slot.
  if (!defines.empty()) {
    source += '\n';
    source += defines;
  }
  source += effectSource;
  source += kEffectMain;
  return source;
}

std::string paramGlslName(const char* rowName) {
  std::string name;
  if (!rowName) return name;
  bool wordStart = true;
  for (const char* c = rowName; *c; ++c) {
    // Any other byte, including non-ASCII ones, is dropped and starts a new word: "Film-grain 2x"
    // becomes pFilmGrain2x.
    if (!isAlnum(*c)) {
      wordStart = true;
      continue;
    }
    name += (wordStart && *c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
    wordStart = false;
  }
  // The prefix keeps names such as "3D Amount" valid, since a GLSL identifier can't begin with a
  // digit.
  return name.empty() ? name : "p" + name;
}

}  // namespace fx
