// Fragment bodies (after the version line and the prelude) of the person
// key's passes on the mask and on the background, drawn before its main pass.
#pragma once

namespace fx {

// "person-key-choke": the refined mask eroded (uDilate 0) or dilated
// (uDilate 1) by a disc of radius uReach (in uv units per axis): the smallest
// or largest mask value over the centre and three rings of eight taps (at a
// third, two thirds and all of the radius), each ring turned against the next
// so the taps fill the disc. Taken over the soft mask, the minimum and
// maximum move the edge's ramp as a whole, so the edge keeps the softness
// "Edge Soft" gave it. The taps are a constant table: sine and cosine per tap
// cost more than the reads on a software rasteriser.
inline constexpr const char* kPersonKeyChokeBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uMask;
uniform vec2 uReach;
uniform float uDilate;

const vec2 kTaps[24] = vec2[24](
    vec2(0.307960, 0.127561), vec2(0.127561, 0.307960), vec2(-0.127561, 0.307960),
    vec2(-0.307960, 0.127561), vec2(-0.307960, -0.127561), vec2(-0.127561, -0.307960),
    vec2(0.127561, -0.307960), vec2(0.307960, -0.127561), vec2(0.666667, 0.000000),
    vec2(0.471405, 0.471405), vec2(0.000000, 0.666667), vec2(-0.471405, 0.471405),
    vec2(-0.666667, 0.000000), vec2(-0.471405, -0.471405), vec2(0.000000, -0.666667),
    vec2(0.471405, -0.471405), vec2(0.923880, 0.382683), vec2(0.382683, 0.923880),
    vec2(-0.382683, 0.923880), vec2(-0.923880, 0.382683), vec2(-0.923880, -0.382683),
    vec2(-0.382683, -0.923880), vec2(0.382683, -0.923880), vec2(0.923880, -0.382683));

void main() {
  float lo = texture(uMask, vUV).r;
  float hi = lo;
  for (int i = 0; i < 24; ++i) {
    float v = texture(uMask, clamp(vUV + kTaps[i] * uReach, 0.0, 1.0)).r;
    lo = min(lo, v);
    hi = max(hi, v);
  }
  fragColor = vec4(uDilate > 0.5 ? hi : lo);
}
)GLSL";

// "person-key-blur-down": the input at a reduced size, each texel the mean
// of four filtered taps at the corners between its 4x4 pixels (each tap the
// mean of 2x2 pixels), every tap weighted by the share of its pixels that the
// blurred layer covers (1 - mask, or the mask itself with uInvert 1).
// Premultiplied colour times that weight goes into rgb, alpha times it into
// a: the blur then divides one by the other, so pixels outside the layer
// (the person, a transparent hole) add no colour of their own to it. Four
// taps instead of sixteen points: the product of two 2x2 means differs from
// the mean of the products only on the edge's own pixels.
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
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      vec2 uv = vUV + (vec2(i, j) - 0.5) * 0.5 * uTexel;
      float m = texture(uMask, clamp(uv, 0.0, 1.0)).r;
      float w = uInvert > 0.5 ? m : 1.0 - m;
      sum += texture(uIn, fxUsedUV(uIn, uv, uMax)) * w;
    }
  }
  fragColor = sum * 0.25;
}
)GLSL";

// "person-key-blur": one direction of a Gaussian over the weighted texture,
// 17 taps uStep apart (linear filtering fills between texels), sigma 3.5
// steps, the weights normalised to a sum of 1. Weighted colour and weight are
// blurred alike, so their ratio stays a mean over the layer alone.
inline constexpr const char* kPersonKeyBlurBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSrc;
uniform vec2 uStep;

// exp(-0.5 * (i / 3.5)^2) for i = 0..8, divided by their sum over -8..8.
const float kWeights[9] = float[9](0.115698, 0.111070, 0.098270, 0.080129, 0.060215, 0.041703, 0.026618, 0.015658,
                                   0.008489);

void main() {
  vec4 sum = texture(uSrc, vUV) * kWeights[0];
  for (int i = 1; i <= 8; ++i) {
    vec2 d = float(i) * uStep;
    sum += (texture(uSrc, clamp(vUV + d, 0.0, 1.0)) + texture(uSrc, clamp(vUV - d, 0.0, 1.0))) * kWeights[i];
  }
  fragColor = sum;
}
)GLSL";

// "person-key-glow": the refined mask averaged over two rings of 12 taps, at the
// radius uRadius (in units of the picture height) and half of it: how much
// person is near each pixel.
inline constexpr const char* kPersonKeyGlowBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uMask;
uniform vec2 uRes;      // output size in pixels
uniform float uRadius;

void main() {
  vec2 scale = vec2(uRes.y / uRes.x, 1.0) * uRadius;
  float sum = 0.0;
  for (int i = 0; i < 12; ++i) {
    float a = 6.2831853 * (float(i) + 0.5) / 12.0;
    vec2 d = vec2(cos(a), sin(a)) * scale;
    sum += texture(uMask, clamp(vUV + d, 0.0, 1.0)).r + texture(uMask, clamp(vUV + 0.5 * d, 0.0, 1.0)).r;
  }
  fragColor = vec4(sum / 24.0);
}
)GLSL";

}  // namespace fx
