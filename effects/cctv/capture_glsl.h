// Fragment body of the "cctv-cap" program (joined after the version line and
// the prelude): one camera pixel per fragment, a 2x2 box of the premultiplied
// input a quarter camera pixel around the pixel's centre, blended with the
// previous camera picture by the ghost factor; held frames copy the previous
// picture, and a reset takes the fresh downsample alone.
#pragma once

namespace fx {

inline constexpr const char* kCctvCaptureBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;

uniform sampler2D uIn;    // host input, premultiplied
uniform sampler2D uPrev;  // newest camera picture so far
uniform vec2 uMax;        // used part of the input texture
uniform vec2 uStep;       // one camera pixel in texture coordinates
uniform float uGhost;     // share of the previous picture kept on a new one
uniform float uHold;      // 1: the camera holds this frame
uniform float uReset;     // 1: start afresh, no trail

void main() {
  vec4 acc = vec4(0.0);
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      vec2 offset = (vec2(float(i), float(j)) - 0.5) * 0.5 * uStep;
      acc += texture(uIn, fxUsedUV(uIn, vUV + offset, uMax));
    }
  }
  acc *= 0.25;
  vec4 prev = texture(uPrev, vUV);
  vec4 c = uReset > 0.5 ? acc : mix(acc, prev, uGhost);
  fragColor = (uHold > 0.5 && uReset < 0.5) ? prev : c;
}
)GLSL";

}  // namespace fx
