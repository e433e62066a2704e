// Plain C++ float model of the CCTV look: the palette grade, the per-pixel
// look function and the dry/wet mix, one step per line, for comparing GL
// output against at chosen pixels. The caller picks the camera texels (the
// camera pixel under the output pixel and the one the colour bleed reads).
#pragma once

namespace fx::test {

struct Vec3 {
  float r, g, b;
};

struct Rgba {
  float r, g, b, a;
};

float fract(float x);
float smoothstep(float e0, float e1, float x);
float hash12(float x, float y);
float luma(Vec3 c);

// Palette grade of a straight (not premultiplied) colour by amount amt.
Vec3 grade(Vec3 c, float amt);

struct LookPixel {
  float u, v;            // texture coordinate of the output pixel centre
  float width, height;   // output size in pixels
  float camWidth, camHeight;
  double time;           // seconds (the look's uTime is its single-precision value)
  const float* params;   // the 8 look rows
  int cellX, cellY;      // camera pixel index under (u, v)
  Rgba cam;              // camera texel under (u, v), premultiplied
  Rgba camRight;         // camera texel 1.5 camera pixels to the right
};

// Premultiplied result of the look at one output pixel.
Rgba look(const LookPixel& p);

// What the main function writes: mix(source, clamp(effect, 0, 1), clamp(m, 0, 1)).
Rgba mainMix(Rgba source, Rgba effect, float m);

}  // namespace fx::test
