// The effect text of the CCTV look: reads the camera picture with hard pixel
// edges and turns it into a security-camera image (colour bleed, contrast,
// palette grade, sensor noise, raster lines and rolling bar, vignette, fine
// vertical stripes). The framework wraps it into the main fragment shader,
// which mixes the result with the source by "Mix", and names the rows
// (pColorCast, pNoise, pRaster, pVignette, pFrameRate, pScanlines).
#pragma once

namespace fx {

inline constexpr const char* kCctvLookSource = R"GLSL(
uniform sampler2D uCam;  // newest camera picture, premultiplied, nearest magnification
uniform vec2 uCamSize;   // camera picture size in pixels
uniform float uNoiseFrame;  // sensor-noise field index, 0..4095 (cctvNoiseFrame)

// Luma-keyed palette (black, brown, olive, amber, cream) mixed by amt over a
// slightly more saturated, warmer copy of the colour.
vec3 grade(vec3 c, float amt) {
  float l = fxLuma(c);
  vec3 g = mix(vec3(0.039, 0.035, 0.043), vec3(0.19, 0.153, 0.106), smoothstep(0.0, 0.25, l));
  g = mix(g, vec3(0.50, 0.376, 0.169), smoothstep(0.2, 0.5, l));
  g = mix(g, vec3(0.70, 0.57, 0.23), smoothstep(0.45, 0.72, l));
  g = mix(g, vec3(0.83, 0.73, 0.44), smoothstep(0.7, 0.95, l));
  vec3 keep = clamp((l + 1.1 * (c - l)) * vec3(1.05, 1.0, 0.82), 0.0, 1.0);
  return mix(keep, g, amt);
}

vec4 effect(vec2 uv) {
  vec2 px = uv * uRes;
  float u = min(uRes.x, uRes.y) / 1080.0;

  // The camera pixel under uv, and the one 1.5 camera pixels to its right.
  vec2 cell = (floor(uv * uCamSize) + 0.5) / uCamSize;
  vec4 cam = texture(uCam, cell);
  vec4 camR = texture(uCam, cell + vec2(1.5 / uCamSize.x, 0.0));
  vec3 c = cam.a > 0.002 ? cam.rgb / cam.a : vec3(0.0);
  vec3 cr = camR.a > 0.002 ? camR.rgb / camR.a : vec3(0.0);

  c.r = mix(c.r, cr.r, 0.5);                    // chroma bleed
  c = clamp((c - 0.40) * 1.32 + 0.40, 0.0, 1.0);  // contrast around 0.40
  vec3 col = grade(c, pColorCast);

  // Sensor noise: one value per camera pixel and noise frame. The frame index
  // comes counted in double and wrapped every 4096 noise frames (68 s at 60
  // per second), so it stays exact however long the show.
  float fr = uNoiseFrame;
  vec2 nc = floor(uv * uCamSize);
  float n = fxHash12(nc + fr * 17.3) - 0.5;
  vec3 cn = vec3(fxHash12(nc * 1.3 + fr),
                 fxHash12(nc * 2.1 + fr * 1.7),
                 fxHash12(nc * 0.7 + fr * 2.9)) - 0.5;
  col += (n * 0.12 + cn * 0.06) * pNoise;

  // Raster lines, 4 px apart on a 1080 short side, never closer than 2 px;
  // taken at the row index so a 2-pixel period still shows lines.
  float rl = 0.5 + 0.5 * cos(6.2831853 * floor(px.y) / max(2.0, 4.0 * u));
  col *= 1.0 - 0.18 * pRaster * rl;

  // Rolling dark bar, moving down the picture, one pass every 12.5 s.
  col *= 1.0 - 0.06 * pRaster *
                   smoothstep(0.0, 0.05, abs(fract(uv.y * 0.6 + uTime * 0.08) - 0.5) - 0.42);

  // Vignette, round on non-square outputs.
  vec2 v = uv - 0.5;
  v.x *= uRes.x / uRes.y;
  col *= 1.0 - pVignette * smoothstep(0.4, 1.05, length(v));

  col = clamp(col, 0.0, 1.0) * scanV(px, pScanlines);
  return vec4(col * cam.a, cam.a);
}
)GLSL";

}  // namespace fx
