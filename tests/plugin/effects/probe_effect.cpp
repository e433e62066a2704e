// Test plugin "FX Test Probe": a pass effect that writes what reached its
// shader into its colour, so a host-side test can read the standard uniforms
// and the driver's calls back from the output pixels.
//
// "Probe" (parameter 0) picks what is written, mode = round(Probe * 10):
//   0  uP[1], uP[2], uP[3], 1
//   1  uRes as bytes: x mod 256, x / 256, y mod 256, y / 256
//   2  bytes: resets, renders (driver calls counted by the effect), uFrame mod 256, uFrame / 256 mod 256
//   3  uMix, uBeat, 0, 1
//   4  sum of |uP[4..31]| (only 4 parameters are uploaded), 0, 0, 1
//   5  uBox
//   6  uHead, person(uv)
//   7  uFace x0 + y0 + x1 + y1, uHasFace, uHasPerson, uPerson
//   8  uPLum, 1
//   9  uFLum, 1
//  10  srcPM(uv)
#include "fx/effect_desc.h"
#include "fx/pass_effect.h"

namespace fx {

namespace {

constexpr const char* kProbeSource = R"(
uniform float uResets;
uniform float uRenders;

vec4 bytes(float a, float b, float c, float d) { return vec4(a, b, c, d) / 255.0; }

vec4 effect(vec2 uv) {
  int mode = int(uP[0] * 10.0 + 0.5);
  if (mode == 0) return vec4(uP[1], uP[2], uP[3], 1.0);
  if (mode == 1) return bytes(mod(uRes.x, 256.0), floor(uRes.x / 256.0), mod(uRes.y, 256.0), floor(uRes.y / 256.0));
  if (mode == 2) return bytes(uResets, uRenders, mod(uFrame, 256.0), mod(floor(uFrame / 256.0), 256.0));
  if (mode == 3) return vec4(uMix, uBeat, 0.0, 1.0);
  if (mode == 4) {
    float s = 0.0;
    for (int i = 4; i < 32; ++i) s += abs(uP[i]);
    return vec4(s, 0.0, 0.0, 1.0);
  }
  if (mode == 5) return uBox;
  if (mode == 6) return vec4(uHead, person(uv));
  if (mode == 7) return vec4(uFace.x + uFace.y + uFace.z + uFace.w, uHasFace, uHasPerson, uPerson);
  if (mode == 8) return vec4(uPLum, 1.0);
  if (mode == 9) return vec4(uFLum, 1.0);
  return srcPM(uv);
}
)";

class ProbeEffect : public PassEffect {
 public:
  explicit ProbeEffect(const EffectDesc& desc) : PassEffect(kProbeSource, desc) {}
  void reset() override { ++resets_; }

 protected:
  void setExtraUniforms(const Frame&, Program& program) override {
    ++renders_;
    const GLint resets = program.uniform("uResets");
    if (resets >= 0) glUniform1f(resets, static_cast<float>(resets_));
    const GLint renders = program.uniform("uRenders");
    if (renders >= 0) glUniform1f(renders, static_cast<float>(renders_));
  }

 private:
  int resets_ = 0;
  int renders_ = 0;
};

Effect* createProbe(const EffectDesc& desc) { return new ProbeEffect(desc); }

const ParamDef kProbeParams[] = {
    {"Probe", ParamKind::Range, 0.0f, "Test", nullptr, nullptr},
    {"A", ParamKind::Range, 0.2f, "Test", nullptr, nullptr},
    {"B", ParamKind::Range, 0.4f, "Test", nullptr, nullptr},
    {"C", ParamKind::Range, 0.6f, "Test", nullptr, nullptr},
};

}  // namespace

const EffectDesc kProbeEffect = {
    "Zt01", "FX Test Probe", "fx-test-probe", "Writes its standard uniforms into its colour", 0,
    kProbeParams, 4, &createProbe,
};

}  // namespace fx

const fx::EffectDesc& fx::kPluginEffect = fx::kProbeEffect;
