// Fragment bodies (after the version line and the prelude) of the person
// key's passes on the mask and on the background, drawn before its main pass.
#pragma once

namespace fx {

// "person-key-choke": the refined mask eroded (uDilate 0) or dilated
// (uDilate 1) by a disc of radius uReach (in uv units per axis): the smallest
// or largest mask value over the centre and three rings of eight taps, each
// ring turned against the next so the taps fill the disc. Taken over the soft
// mask, the minimum and maximum move the edge's ramp as a whole, so the edge
// keeps the softness "Edge Soft" gave it.
inline constexpr const char* kPersonKeyChokeBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uMask;
uniform vec2 uReach;
uniform float uDilate;

void main() {
  float lo = texture(uMask, vUV).r;
  float hi = lo;
  for (int ring = 1; ring <= 3; ++ring) {
    float r = float(ring) / 3.0;
    for (int i = 0; i < 8; ++i) {
      float a = 6.2831853 * (float(i) + 0.5 * float(ring & 1)) / 8.0;
      float v = texture(uMask, clamp(vUV + vec2(cos(a), sin(a)) * r * uReach, 0.0, 1.0)).r;
      lo = min(lo, v);
      hi = max(hi, v);
    }
  }
  fragColor = vec4(uDilate > 0.5 ? hi : lo);
}
)GLSL";

// "person-key-blur-down": the input at a reduced size, each texel the mean
// of the 4x4 points it covers, every point weighted by the share of its pixel
// that the blurred layer covers (1 - mask, or the mask itself with uInvert 1).
// Premultiplied colour times that weight goes into rgb, alpha times it into
// a: the blur then divides one by the other, so pixels outside the layer
// (the person, a transparent hole) add no colour of their own to it.
inline constexpr const char* kPersonKeyBlurDownBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform sampler2D uMask;
uniform vec2 uMax;
uniform vec2 uTexel;   // one texel of this pass's target, in uv
uniform float uInvert;

void main() {
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      vec2 uv = vUV + ((vec2(i, j) + 0.5) / 4.0 - 0.5) * uTexel;
      float m = texture(uMask, clamp(uv, 0.0, 1.0)).r;
      float w = uInvert > 0.5 ? m : 1.0 - m;
      sum += texture(uIn, fxUsedUV(uIn, uv, uMax)) * w;
    }
  }
  fragColor = sum / 16.0;
}
)GLSL";

// "person-key-blur": one direction of a Gaussian over the weighted texture,
// 17 taps uStep apart (linear filtering fills between texels), sigma 3.5
// steps. Weighted colour and weight are blurred alike, so their ratio stays a
// mean over the layer alone.
inline constexpr const char* kPersonKeyBlurBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSrc;
uniform vec2 uStep;

void main() {
  vec4 sum = vec4(0.0);
  float total = 0.0;
  for (int i = -8; i <= 8; ++i) {
    float w = exp(-0.5 * float(i * i) / (3.5 * 3.5));
    sum += texture(uSrc, clamp(vUV + float(i) * uStep, 0.0, 1.0)) * w;
    total += w;
  }
  fragColor = sum / total;
}
)GLSL";

}  // namespace fx
