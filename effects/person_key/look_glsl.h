// The effect text of the person key: the live person over a background that
// is removed (transparent), or kept and darkened, desaturated and blurred,
// with an optional glow traced around the person and a soft light on the
// face. The framework wraps it into the main fragment shader, which mixes the
// result with the source by "Mix", and names the rows (pBackground,
// pBGDarken, pBGDesaturate, pInvert, pOutline, pOutlineHue, pFaceLight).
//
// The glow comes from a small pre-pass (KeyGlow, "person-key-glow") that blurs the
// mask, drawn only while "Outline" is up: a disabled branch is not free on
// every renderer, and a quarter-size blur costs a fraction of a full one. For
// the same reason the text is built twice: as it is, the key without "BG Blur"
// and "Invert" (both constant off, so the compiler drops their code); and
// after kPersonKeyTurnsDefine, the variant that reads them, drawn only while
// one of them is on. The blurred background comes from pre-passes
// (key_passes_glsl.h) drawn only while "BG Blur" is up; uBlurMix is 0
// otherwise.
//
// Layers, all premultiplied: the kept layer (the input weighted by the mask),
// and behind it, on the rest of each pixel's coverage, the glow over the cut
// layer that "Background" keeps and the "BG" controls treat. Normally the
// person is kept and the background cut; "Invert" swaps the two, so the
// person becomes the layer that is removed, darkened, desaturated or blurred
// and the background shows as the input does. The face light always lights
// the person, on whichever layer it is. With the cut layer kept whole and
// untreated and no glow the two halves add up to the input itself.
#pragma once

namespace fx {

// Put before kPersonKeyLookSource: the variant with "BG Blur" and "Invert".
inline constexpr const char* kPersonKeyTurnsDefine = "#define PERSON_KEY_TURNS 1\n";

inline constexpr const char* kPersonKeyLookSource = R"GLSL(
uniform sampler2D uGlow;  // how much person is near, at a quarter of the output size
uniform sampler2D uBlur;  // the cut layer blurred: colour times coverage (rgb), coverage (a)
uniform float uBlurMix;   // how far the cut layer's colour is the blurred one; 0 without a blur
// A fully saturated colour of hue h (0..1).
vec3 hueColor(float h) {
  return clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
}

// The person's colour c at uv with a soft light on the face (on the head
// while no face is known): brighter and slightly warm towards the face's
// centre.
vec3 faceLit(vec3 c, vec2 uv) {
  if (pFaceLight > 0.0 && uHasPerson > 0.5) {
    vec2 centre = uHasFace > 0.5 ? 0.5 * (uFace.xy + uFace.zw) : uHead.xy;
    float size = uHasFace > 0.5 ? max(uFace.w - uFace.y, 0.02) : max(2.0 * uHead.z, 0.02);
    vec2 d = (uv - centre) * vec2(uRes.x / uRes.y, 1.0) / size;
    float light = exp(-dot(d, d) * 1.4) * pFaceLight;
    return c * (1.0 + 0.55 * light) + vec3(0.10, 0.07, 0.03) * light;
  }
  return c;
}

vec4 effect(vec2 uv) {
  vec4 src = srcPM(uv);
  vec3 rgb = srcRGB(uv);
#ifdef PERSON_KEY_TURNS
  bool inverted = pInvert > 0.5;
  float blurMix = uBlurMix;
#else
  const bool inverted = false;
  const float blurMix = 0.0;
#endif
  // The kept share of the pixel.
  float m = inverted ? 1.0 - person(uv) : person(uv);

  vec3 kept = inverted ? rgb : faceLit(rgb, uv);
  vec4 keptLayer = vec4(clamp(kept, 0.0, 1.0) * src.a, src.a) * m;

  // The cut layer: blurred (its colour over its own pixels only, so nothing
  // of the kept layer bleeds in), desaturated, darkened, kept by
  // "Background". Its alpha stays the input's own.
  vec3 cut = rgb;
  if (blurMix > 0.0) {
    vec4 b = texture(uBlur, uv);
    if (b.a > 1e-4) cut = mix(rgb, clamp(b.rgb / b.a, 0.0, 1.0), blurMix);
  }
  float l = fxLuma(cut);
  vec3 treated = mix(cut, vec3(l), pBGDesaturate) * (1.0 - pBGDarken);
  if (inverted) treated = clamp(faceLit(treated, uv), 0.0, 1.0);
  vec4 back = vec4(treated * src.a, src.a) * pBackground;

  // The glow just outside the kept layer, over the cut one. Without an
  // outline the factor is 0 and uGlow may hold anything.
  float near = texture(uGlow, uv).r;
  if (inverted) near = 1.0 - near;
  float glow = clamp((near - m) * 2.5, 0.0, 1.0) * min(1.0, 2.0 * pOutline);
  vec4 glowLayer = vec4(hueColor(pOutlineHue) * glow, glow);
  back = glowLayer + (1.0 - glowLayer.a) * back;

  return keptLayer + (1.0 - m) * back;
}
)GLSL";

}  // namespace fx
