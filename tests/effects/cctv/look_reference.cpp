/*
 * Computes on the CPU the colour the look should give at one output pixel. The path runs through
 * look: two camera texels are made straight, contrasted and graded, then take noise, darkening
 * gains and stripes, and are premultiplied again. mainMix then blends such a result with the
 * source. Results depend on the arguments alone, so pixels can be evaluated in any order.
 */
#include "tests/effects/cctv/look_reference.h"

#include <algorithm>
#include <cmath>

namespace fx::test {

namespace {

float mixf(float a, float b, float t) { return a + (b - a) * t; }
float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

Vec3 mix3(Vec3 a, Vec3 b, float t) {
  return Vec3{mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t)};
}

}  // namespace

// Flooring wraps negative input upwards: -0.25 gives 0.75.
float fract(float x) { return x - std::floor(x); }

// The edges must differ, since their distance is the divisor.
float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

float hash12(float x, float y) {
  float q0 = fract(x * 0.1031f);
  float q1 = fract(y * 0.1031f);
  float q2 = fract(x * 0.1031f);
  const float d = q0 * (q1 + 33.33f) + q1 * (q2 + 33.33f) + q2 * (q0 + 33.33f);
  q0 += d;
  q1 += d;
  q2 += d;
  return fract((q0 + q1) * q2);
}

float luma(Vec3 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

Vec3 grade(Vec3 c, float amt) {
  const float l = luma(c);
  // Neighbouring ramps overlap slightly, so the palette has no flat steps. At l = 0.6 the first
  // two ramps are 1, the third about 0.58 and the last 0.
  Vec3 g = mix3(Vec3{0.039f, 0.035f, 0.043f}, Vec3{0.19f, 0.153f, 0.106f}, smoothstep(0.0f, 0.25f, l));
  g = mix3(g, Vec3{0.50f, 0.376f, 0.169f}, smoothstep(0.2f, 0.5f, l));
  g = mix3(g, Vec3{0.70f, 0.57f, 0.23f}, smoothstep(0.45f, 0.72f, l));
  g = mix3(g, Vec3{0.83f, 0.73f, 0.44f}, smoothstep(0.7f, 0.95f, l));
  const Vec3 keep{clamp01((l + 1.1f * (c.r - l)) * 1.05f), clamp01((l + 1.1f * (c.g - l)) * 1.0f),
                  clamp01((l + 1.1f * (c.b - l)) * 0.82f)};
  return mix3(keep, g, amt);
}

namespace {

Vec3 unpremultiply(Rgba c) {
  // Near-zero alpha would blow up the division, so such texels count as black.
  if (c.a > 0.002f) return Vec3{c.r / c.a, c.g / c.a, c.b / c.a};
  return Vec3{0.0f, 0.0f, 0.0f};
}

// Pivots on 0.40: input below about 0.097 turns black, above about 0.855 white.
float contrast(float x) { return clamp01((x - 0.40f) * 1.32f + 0.40f); }

}  // namespace

Rgba look(const LookPixel& p) {
  const float* P = p.params;
  const float px = p.u * p.width;
  const float py = p.v * p.height;
  const float unit = std::min(p.width, p.height) / 1080.0f;

  Vec3 c = unpremultiply(p.cam);
  const Vec3 right = unpremultiply(p.camRight);
  // Only red is shifted, before contrast and grade, so the bleed is graded too.
  c.r = mixf(c.r, right.r, 0.5f);
  c = Vec3{contrast(c.r), contrast(c.g), contrast(c.b)};
  Vec3 col = grade(c, P[2]);

  // Noise frame index, counted in double, wrapped every 4096 frames to keep
  // the hash precise.
  const float frame = static_cast<float>(
      std::fmod(std::floor(p.time * static_cast<double>(mixf(6.0f, 60.0f, P[6]))), 4096.0));
  const float nx = static_cast<float>(p.cellX);
  const float ny = static_cast<float>(p.cellY);
  // n is shared by the channels and gives grey grain; cnR, cnG and cnB tint it. At P[3] = 1 a
  // channel moves by at most 0.09.
  const float n = hash12(nx + frame * 17.3f, ny + frame * 17.3f) - 0.5f;
  const float cnR = hash12(nx * 1.3f + frame, ny * 1.3f + frame) - 0.5f;
  const float cnG = hash12(nx * 2.1f + frame * 1.7f, ny * 2.1f + frame * 1.7f) - 0.5f;
  const float cnB = hash12(nx * 0.7f + frame * 2.9f, ny * 0.7f + frame * 2.9f) - 0.5f;
  col.r += (n * 0.12f + cnR * 0.06f) * P[3];
  col.g += (n * 0.12f + cnG * 0.06f) * P[3];
  col.b += (n * 0.12f + cnB * 0.06f) * P[3];

  // At unit 1 the period is 4 rows, with lines running 1, 0.5, 0, 0.5.
  const float lines = 0.5f + 0.5f * std::cos(6.2831853f * std::floor(py) / std::max(2.0f, 4.0f * unit));
  const float lineGain = 1.0f - 0.18f * P[4] * lines;

  // Positive only within 0.08 of the phase's wrap, which makes one soft bar per cycle.
  const float barPhase = std::fabs(fract(p.v * 0.6f + static_cast<float>(p.time) * 0.08f) - 0.5f) - 0.42f;
  const float barGain = 1.0f - 0.06f * P[4] * smoothstep(0.0f, 0.05f, barPhase);

  const float vx = (p.u - 0.5f) * (p.width / p.height);
  const float vy = p.v - 0.5f;
  const float vignetteGain = 1.0f - P[5] * smoothstep(0.4f, 1.05f, std::sqrt(vx * vx + vy * vy));

  const float period = std::max(2.0f, p.height / 640.0f);
  const float stripes = 1.0f - P[7] * 0.22f * (0.5f + 0.5f * std::cos(6.2831853f * std::floor(px) / period));

  const float gain = lineGain * barGain * vignetteGain;
  // Clamping before the stripes lets them show in overexposed areas as well.
  const Vec3 out{clamp01(col.r * gain) * stripes, clamp01(col.g * gain) * stripes,
                 clamp01(col.b * gain) * stripes};
  const float a = p.cam.a;
  return Rgba{out.r * a, out.g * a, out.b * a, a};
}

Rgba mainMix(Rgba source, Rgba effect, float m) {
  const float t = clamp01(m);
  return Rgba{mixf(source.r, clamp01(effect.r), t), mixf(source.g, clamp01(effect.g), t),
              mixf(source.b, clamp01(effect.b), t), mixf(source.a, clamp01(effect.a), t)};
}

}  // namespace fx::test
