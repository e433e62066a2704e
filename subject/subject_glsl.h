// Fragment bodies of the analysis passes (joined after the version line and
// the prelude). Colour between passes is premultiplied; the analysis image
// carries the plain picture because that is what the networks were trained on.
// The input is read through fxUsedUV: positions at the picture's edge stay on
// its outermost texels instead of blending in what a host's larger texture
// holds beyond them.
#pragma once

#include "fx/glsl_array_size.h"
#include "fx/shader_source.h"
#include "gl/fullscreen_triangle.h"
#include "gl/program.h"
#include "subject/mask_velocity.h"

namespace fx {

// "subject-down": one analysis pixel per fragment, the average of a 4x4 grid
// of taps over its footprint (uStep) inside the region uRoi (x0, y0, width,
// height in picture coordinates), un-premultiplied. Taps beyond the picture's
// edge repeat the edge, so a face crop reaching past the border stays valid.
inline constexpr const char* kSubjectDownBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;  // host input, premultiplied
uniform vec2 uMax;      // used part of the input texture
uniform vec4 uRoi;      // region of the picture to read
uniform vec2 uStep;     // footprint of one output pixel in picture coordinates

void main() {
  vec2 p = uRoi.xy + vUV * uRoi.zw;
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      vec2 q = p + (vec2(float(i), float(j)) - 1.5) * 0.25 * uStep;
      sum += texture(uIn, fxUsedUV(uIn, q, uMax));
    }
  }
  vec4 acc = sum / 16.0;
  vec3 c = acc.a > 0.002 ? acc.rgb / acc.a : vec3(0.0);
  fragColor = vec4(clamp(c, 0.0, 1.0), acc.a);
}
)GLSL";

// "subject-cells": what the refine pass needs of each cell of the worker's
// mask, computed once per cell instead of once per output pixel that reads
// it: the live picture's colour at the cell's centre (rgb) and the mask value
// (a). Texel (i, j) holds cell (i - 2, j - 2), so the table covers the two
// rings of cells beyond the mask's border that the refine pass reaches; those
// repeat the edge texels (clamp to edge) and sample the picture at its edge.
// Stored as half floats: the refine pass reads the values it would have
// sampled itself to within 1/4096.
//
// The mask was made from a picture captured a moment ago; the person has moved
// on since. Each cell reads the mask where its content was then: its centre
// minus the person's shift since the capture (uShift, one per region of a
// uGrid of regions centred evenly over the mask, interpolated between the
// centres and held beyond the outer ones), while the colour comes from the
// live picture at the cell itself. uGrid.x = 0 reads the mask in place.
inline constexpr const char* kSubjectCellsBody = R"GLSL(
out vec4 fragColor;
uniform sampler2D uMask;  // the worker's mask, R8
uniform sampler2D uIn;    // host input, premultiplied
uniform vec2 uMax;
uniform vec2 uMaskSize;   // mask size in cells
uniform vec2 uGrid;       // regions of uShift (columns, rows); 0 = no shift
uniform float uShift[128];  // per region from the bottom row: x, y in cells

vec2 regionShift(int column, int row) {
  int i = 2 * (row * int(uGrid.x) + column);
  return vec2(uShift[i], uShift[i + 1]);
}

vec2 shiftAt(vec2 p) {
  if (uGrid.x < 1.0) return vec2(0.0);
  vec2 g = clamp(p / uMaskSize * uGrid - 0.5, vec2(0.0), uGrid - 1.0);
  ivec2 a = ivec2(floor(g));
  ivec2 b = min(a + 1, ivec2(uGrid) - 1);
  vec2 t = g - vec2(a);
  vec2 bottom = mix(regionShift(a.x, a.y), regionShift(b.x, a.y), t.x);
  vec2 top = mix(regionShift(a.x, b.y), regionShift(b.x, b.y), t.x);
  return mix(bottom, top, t.y);
}

void main() {
  vec2 cell = floor(gl_FragCoord.xy) - 2.0;
  vec2 centre = cell + 0.5;
  vec2 c = centre / uMaskSize;
  float m = texture(uMask, (centre - shiftAt(centre)) / uMaskSize).r;
  vec3 gc = texture(uIn, fxUsedUV(uIn, c, uMax)).rgb;
  fragColor = vec4(gc, m);
}
)GLSL";
static_assert(glslArraySize(kSubjectCellsBody, "uShift") == kMaskShiftFloats,
              "uShift holds an (x, y) pair for every region of the motion grid");

// "subject-refine": the network's low-resolution mask brought to the output
// mask's resolution, guided by the live picture: each of the 4x4 nearest mask
// cells counts by its distance and by how alike its colour is to this
// pixel's, so the edge follows the picture's edges; then a smoothstep whose
// width "Edge Soft" sets. The cells' colours and mask values come from the
// "subject-cells" table.
inline constexpr const char* kSubjectRefineBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uCells;  // "subject-cells", RGBA16F, (mask + 4) cells
uniform sampler2D uIn;     // host input, premultiplied
uniform vec2 uMax;
uniform vec2 uMaskSize;    // mask size in cells
uniform float uSoft;       // "Edge Soft", 0..1

void main() {
  vec3 g = texture(uIn, fxUsedUV(uIn, vUV, uMax)).rgb;
  vec2 mp = vUV * uMaskSize - 0.5;
  vec2 base = floor(mp);
  ivec2 first = ivec2(base) + 1;  // table texel of cell base - 1
  float acc = 0.0;
  float wsum = 0.0;
  for (int j = -1; j <= 2; ++j) {
    for (int i = -1; i <= 2; ++i) {
      vec4 t = texelFetch(uCells, first + ivec2(i + 1, j + 1), 0);
      vec2 d = base + vec2(float(i), float(j)) - mp;
      float ws = exp(-dot(d, d) * 0.78);
      vec3 dg = g - t.rgb;
      float wr = exp(-dot(dg, dg) * 40.0);
      float w = ws * (wr + 0.02);
      acc += t.a * w;
      wsum += w;
    }
  }
  float m = acc / max(wsum, 1e-5);
  float s = 0.03 + 0.45 * uSoft;
  fragColor = vec4(smoothstep(0.5 - s, 0.5 + s, m));
}
)GLSL";

// "subject-alpha": the input's own alpha as the mask.
inline constexpr const char* kSubjectAlphaBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;

void main() { fragColor = vec4(texture(uIn, fxUsedUV(uIn, vUV, uMax)).a); }
)GLSL";

// Builds one analysis program from the shared full-screen vertex shader and a
// body above; false when it failed (the build logs why).
inline bool buildSubjectProgram(Program& program, const char* body, const char* name) {
  return program.build(kFullscreenVertexShader, withPrelude(body).c_str(), name);
}

}  // namespace fx
