// The standard uniforms reach an effect's shader with the frame's values, and
// the main function mixes the effect with the source by "Mix".
#include "fx/standard_uniforms.h"

#include <cmath>
#include <ostream>
#include <vector>

#include "tests/fx/test_effect.h"
#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using test::GlTest;
using test::TestEffect;

// Each output column shows a group of uniforms (all values scaled into 0..1).
const char kUniformProbe[] = R"(
vec4 effect(vec2 uv) {
  int c = int(gl_FragCoord.x);
  if (c == 0) return vec4(uP[0], uP[1], uP[7], uP[8]);
  if (c == 1) return vec4(uP[31], uMix, uTime / 100.0, uBeat);
  if (c == 2) return vec4(uRes / 1000.0, uFrame / 100000.0, uPerson);
  if (c == 3) return vec4(uMax, uHasFace, uHasPerson);
  if (c == 4) return uBox;
  if (c == 5) return vec4(uHead, person(uv));
  if (c == 6) return uFace;
  if (c == 7) return vec4(uPLum, 0.0);
  return vec4(uFLum, 0.0);
}
)";
constexpr int kColumns = 9;

struct UniformCase {
  const char* label;
  int paramCount;
  bool withSubject;    // false: frame.subject is null and the defaults arrive
  bool maskActive;
  std::int64_t frameNumber;
  float expectedFrame;  // uFrame / 100000 by hand
};
void PrintTo(const UniformCase& c, std::ostream* os) { *os << c.label; }

class StandardUniformsTest : public GlTest, public ::testing::WithParamInterface<UniformCase> {};

TEST_P(StandardUniformsTest, FrameValuesArriveInTheShader) {
  const UniformCase& c = GetParam();
  // Parameter i holds 0.01 * (i + 1); one more value than the effect's rows
  // stands for "Mix", which must not leak into uP.
  std::vector<float> params(41);
  for (std::size_t i = 0; i < params.size(); ++i) params[i] = 0.01f * static_cast<float>(i + 1);

  SubjectState subject;
  subject.hasPerson = true;
  subject.hasFace = true;
  const float box[4] = {0.11f, 0.12f, 0.83f, 0.94f};
  const float head[3] = {0.45f, 0.71f, 0.05f};
  const float face[4] = {0.4f, 0.6f, 0.55f, 0.8f};
  const float personLum[3] = {0.2f, 0.3f, 0.7f};
  const float frameLum[3] = {0.05f, 0.5f, 0.95f};
  std::copy(box, box + 4, subject.box);
  std::copy(head, head + 3, subject.head);
  std::copy(face, face + 4, subject.face);
  std::copy(personLum, personLum + 3, subject.personLum);
  std::copy(frameLum, frameLum + 3, subject.frameLum);

  const std::uint8_t black[4] = {0, 0, 0, 0};
  Texture input, mask;
  ASSERT_TRUE(input.allocate({1, 1, GL_RGBA8, Filter::Nearest}, black));
  const std::uint8_t maskValue = 51;  // 0.2
  ASSERT_TRUE(mask.allocate({1, 1, GL_R8, Filter::Nearest}, &maskValue));
  Target output;
  ASSERT_TRUE(output.allocate({kColumns, 1, GL_RGBA32F, Filter::Nearest}));

  const EffectDesc desc = test::makeDesc("Probe", c.paramCount);
  TestEffect effect(kUniformProbe, desc);
  ASSERT_TRUE(effect.initGL()) << (messages().empty() ? "" : messages().front());

  Frame frame;
  frame.width = kColumns;
  frame.height = 1;
  frame.time = 12.5;
  frame.frameNumber = c.frameNumber;
  frame.barPhase = 0.75f;
  frame.inputTexture = input.id;
  frame.maxU = 0.5f;
  frame.maxV = 0.25f;
  frame.maskTexture = mask.id;
  frame.maskActive = c.maskActive;
  frame.subject = c.withSubject ? &subject : nullptr;
  frame.outputFramebuffer = output.framebuffer;
  frame.params = params.data();
  frame.mix = 0.5f;  // the source is transparent black, so the output is half the effect
  effect.render(frame);

  auto p = [&](int i) { return i < std::min(c.paramCount, 32) ? 0.01f * (i + 1) : 0.0f; };
  const SubjectState defaults;
  const SubjectState& s = c.withSubject ? subject : defaults;
  const float flagPerson = c.withSubject ? 1.0f : 0.0f;
  const float expected[kColumns][4] = {
      {p(0), p(1), p(7), p(8)},
      {p(31), 0.5f, 0.125f, 0.75f},
      {0.009f, 0.001f, c.expectedFrame, c.maskActive ? 1.0f : 0.0f},
      {0.5f, 0.25f, flagPerson, flagPerson},
      {s.box[0], s.box[1], s.box[2], s.box[3]},
      {s.head[0], s.head[1], s.head[2], 0.2f},
      {s.face[0], s.face[1], s.face[2], s.face[3]},
      {s.personLum[0], s.personLum[1], s.personLum[2], 0.0f},
      {s.frameLum[0], s.frameLum[1], s.frameLum[2], 0.0f},
  };
  const std::vector<float> pixels = test::readRgba32f(output.framebuffer, kColumns, 1);
  for (int col = 0; col < kColumns; ++col) {
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_NEAR(pixels[col * 4 + ch], 0.5f * expected[col][ch], 2e-6f)
          << "column " << col << " channel " << ch;
    }
  }

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  effect.deinitGL();
  output.release();
  mask.release();
  input.release();
}

INSTANTIATE_TEST_SUITE_P(
    Frames, StandardUniformsTest,
    ::testing::Values(
        // 8 rows: uP[0..7] are the values, uP[8..31] zero.
        UniformCase{"EightParams", 8, true, true, 3 * 100000 + 12345, 0.12345f},
        // More rows than uP holds: only the first 32 arrive.
        UniformCase{"FortyParams", 40, true, false, 99999, 0.99999f},
        // uFrame wraps from 99999 to 0; no subject gives the analysis defaults.
        UniformCase{"NoParamsNoSubject", 0, false, false, 100000, 0.0f}),
    [](const ::testing::TestParamInfo<UniformCase>& info) { return std::string(info.param.label); });

// Main function: fragColor = mix(source, clamp(effect, 0, 1), clamp(uMix, 0, 1)).
const char kOutOfRangeEffect[] = "vec4 effect(vec2 uv) { return vec4(1.5, -0.5, 0.6, 0.25); }\n";

struct MixCase {
  float mix;
  float weight;  // the clamped mix
};

class MixTest : public GlTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MixTest, OutputIsSourceMixedWithClampedEffect) {
  const MixCase& c = GetParam();
  // Premultiplied source pixels, including transparent and translucent ones.
  const std::uint8_t source[16] = {200, 100, 50, 255, 10, 20, 30, 40, 0, 0, 0, 0, 255, 255, 255, 255};
  Texture input;
  ASSERT_TRUE(input.allocate({2, 2, GL_RGBA8, Filter::Nearest}, source));
  Target output;
  ASSERT_TRUE(output.allocate({2, 2, GL_RGBA8, Filter::Nearest}));
  const EffectDesc desc = test::makeDesc("Mixer", 0);
  TestEffect effect(kOutOfRangeEffect, desc);
  ASSERT_TRUE(effect.initGL());

  Frame frame;
  frame.width = 2;
  frame.height = 2;
  frame.inputTexture = input.id;
  frame.outputFramebuffer = output.framebuffer;
  frame.mix = c.mix;
  effect.render(frame);

  const std::vector<std::uint8_t> pixels = test::readRgba8(output.framebuffer, 2, 2);
  const float effectColour[4] = {1.0f, 0.0f, 0.6f, 0.25f};
  for (int i = 0; i < 16; ++i) {
    const float expected =
        (source[i] / 255.0f) * (1.0f - c.weight) + effectColour[i % 4] * c.weight;
    if (c.weight == 0.0f) {
      EXPECT_EQ(pixels[i], source[i]) << "byte " << i;  // the source exactly, alpha included
    } else {
      EXPECT_NEAR(pixels[i], expected * 255.0f, 0.51f) << "byte " << i;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  effect.deinitGL();
  output.release();
  input.release();
}

INSTANTIATE_TEST_SUITE_P(Mixes, MixTest,
                         ::testing::Values(MixCase{0.0f, 0.0f}, MixCase{-2.0f, 0.0f},
                                           MixCase{0.5f, 0.5f}, MixCase{1.0f, 1.0f},
                                           MixCase{3.0f, 1.0f}));

// srcPM reads only the used part of the host's texture and clamps its
// coordinate first; person() covers the whole output and ignores uMax.
TEST_F(GlTest, SourceAndMaskSamplingRespectUsedPartAndClamp) {
  // 4x4 input whose texel (x, y) is (10x + 1, 10y + 1, 0, 255); the used part is 2x2.
  std::vector<std::uint8_t> texels(4 * 4 * 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* t = &texels[(y * 4 + x) * 4];
      t[0] = static_cast<std::uint8_t>(10 * x + 1);
      t[1] = static_cast<std::uint8_t>(10 * y + 1);
      t[2] = 0;
      t[3] = 255;
    }
  }
  Texture input, mask;
  ASSERT_TRUE(input.allocate({4, 4, GL_RGBA8, Filter::Nearest}, texels.data()));
  const std::uint8_t maskTexels[2] = {50, 200};
  ASSERT_TRUE(mask.allocate({2, 1, GL_R8, Filter::Nearest}, maskTexels));
  Target output;
  ASSERT_TRUE(output.allocate({2, 2, GL_RGBA32F, Filter::Nearest}));

  // r, g: the source at uv; b: the source's red left of the frame; a: the
  // mask, on the bottom row left and right of the frame, on the top row at uv.
  const EffectDesc desc = test::makeDesc("Sampler", 0);
  TestEffect effect(R"(
vec4 effect(vec2 uv) {
  float m = gl_FragCoord.y >= 1.0 ? person(uv)
          : gl_FragCoord.x < 1.0 ? person(vec2(-3.0, uv.y)) : person(vec2(7.0, uv.y));
  return vec4(srcPM(uv).rg, srcPM(vec2(-5.0, uv.y)).r, m);
}
)", desc);
  ASSERT_TRUE(effect.initGL());
  Frame frame;
  frame.width = 2;
  frame.height = 2;
  frame.inputTexture = input.id;
  frame.maskTexture = mask.id;
  frame.maxU = 0.5f;
  frame.maxV = 0.5f;
  frame.outputFramebuffer = output.framebuffer;
  frame.mix = 1.0f;
  effect.render(frame);

  const std::vector<float> pixels = test::readRgba32f(output.framebuffer, 2, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      const float* p = &pixels[(y * 2 + x) * 4];
      EXPECT_NEAR(p[0], (10 * x + 1) / 255.0f, 1e-6f) << x << "," << y;
      EXPECT_NEAR(p[1], (10 * y + 1) / 255.0f, 1e-6f) << x << "," << y;
      EXPECT_NEAR(p[2], 1 / 255.0f, 1e-6f) << x << "," << y;  // clamped to the left edge
    }
  }
  // Bottom row: left of the frame -> texel 0, right of it -> texel 1. Top
  // row at uv: u = 0.75 reads texel 1, which it would not if uMax applied.
  const float expectedMask[4] = {50 / 255.0f, 200 / 255.0f, 50 / 255.0f, 200 / 255.0f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(pixels[i * 4 + 3], expectedMask[i], 1e-6f) << "pixel " << i;

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  effect.deinitGL();
  output.release();
  mask.release();
  input.release();
}

}  // namespace
}  // namespace fx
