// The GLSL prelude and effect helpers, evaluated on the GPU and compared with
// a plain C++ transcription of their formulas.
#include "fx/shader_source.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "gl/fullscreen_triangle.h"
#include "gl/program.h"
#include "gl/target.h"
#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using test::GlTest;

// ---- C++ reference of the prelude, in single precision like the GPU ----
float fractf(float x) { return x - std::floor(x); }

// Takes x twice, in the first and third components, so the result still depends on both
// coordinates and on their order.
float hash12(float px, float py) {
  float q[3] = {fractf(px * 0.1031f), fractf(py * 0.1031f), fractf(px * 0.1031f)};
  // The sum d must be complete before the loop below adds it to the components, since every term
  // uses the unshifted values.
  const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
  for (float& v : q) v += d;
  return fractf((q[0] + q[1]) * q[2]);
}

// Unlike hash12, each component has its own multiplier, so the third is not a copy of the first.
// The caller supplies room for two floats.
void hash22(float px, float py, float out[2]) {
  float q[3] = {fractf(px * 0.1031f), fractf(py * 0.1030f), fractf(px * 0.0973f)};
  const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
  for (float& v : q) v += d;
  out[0] = fractf((q[0] + q[1]) * q[2]);
  out[1] = fractf((q[0] + q[2]) * q[1]);
}

float hash11(float p) {
  p = fractf(p * 0.1031f);
  p = p * (p + 33.33f);
  // Here p is already the value from the line above, so this step yields twice its square; the
  // steps cannot be reordered.
  p = p * (p + p);
  return fractf(p);
}

float noise(float px, float py) {
  // Floor, not truncation, keeps the fraction in 0..1 for negative input: -1.75 lies in cell -2
  // with fraction 0.25, which the next step eases to 0.0625 * 2.5 = 0.15625. At a whole number
  // both weights are 0 and only the first corner's hash remains.
  const float ix = std::floor(px), iy = std::floor(py);
  const float fx = px - ix, fy = py - iy;
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  auto mix = [](float a, float b, float t) { return a * (1.0f - t) + b * t; };
  return mix(mix(hash12(ix, iy), hash12(ix + 1, iy), ux),
             mix(hash12(ix, iy + 1), hash12(ix + 1, iy + 1), ux), uy);
}

// Renders one pixel of an RGBA32F target with the given fragment source and
// returns it.
class ShaderEvalTest : public GlTest {
 protected:
  // When an assertion here fails, googletest skips the test body but still calls TearDown, which
  // then meets objects that were not created.
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(triangle_.create());
    ASSERT_TRUE(target_.allocate({1, 1, GL_RGBA32F, Filter::Nearest}));
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // evaluate makes its program current and does not unbind it; GL keeps a deleted program alive
    // for as long as it is current.
    glUseProgram(0);
    target_.release();
    triangle_.destroy();
    GlTest::TearDown();
  }
  std::vector<float> evaluate(const std::string& fragment) {
    Program program;
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    // After a failed build the test is already marked failed and the remaining steps still run.
    EXPECT_TRUE(program.build(kFullscreenVertexShader, fragment.c_str(), "eval"))
        << (messages().empty() ? "" : messages().back());
    target_.bind(0);
    glViewport(0, 0, 1, 1);
    glUseProgram(program.id());
    triangle_.draw();
    // The pixel is read back before the program is released, and the copy in the vector outlives
    // both.
    std::vector<float> pixel = test::readRgba32f(target_.framebuffer, 1, 1);
    program.release();
    return pixel;
  }
  FullscreenTriangle triangle_;
  Target target_;
};

struct PreludeCase {
  const char* label;
  const char* expression;  // GLSL vec4 expression using the prelude
  float expected[4];
  // Absolute difference allowed per channel; 0 demands an exact match.
  float tolerance;
};
// googletest finds this overload through the type's namespace and prints the label when a case
// fails.
void PrintTo(const PreludeCase& c, std::ostream* os) { *os << c.label; }

class PreludeTest : public ShaderEvalTest, public ::testing::WithParamInterface<PreludeCase> {};

TEST_P(PreludeTest, MatchesTheReference) {
  const PreludeCase& c = GetParam();
  const std::string body = std::string("out vec4 fragColor;\nvoid main() { fragColor = ") +
                           c.expression + "; }\n";
  const std::vector<float> pixel = evaluate(withPrelude(body.c_str()));
  // Fatal, so the loop below cannot index past a short result.
  ASSERT_EQ(pixel.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(pixel[i], c.expected[i], c.tolerance) << "channel " << i;
}

// The inputs appear twice, as C++ arguments and inside the GLSL text, and must be changed
// together. The tolerance is wide because fract keeps only the low digits of a large product: for
// (3.7, 12.1) hash12 takes the fraction of about 2361, where neighbouring floats are already
// 0.00024 apart.
PreludeCase hashCase() {
  float h22[2];
  hash22(3.7f, 12.1f, h22);
  return {"Hashes",
          "vec4(fxHash12(vec2(3.7, 12.1)), fxHash22(vec2(3.7, 12.1)), fxHash11(57.25))",
          {hash12(3.7f, 12.1f), h22[0], h22[1], hash11(57.25f)},
          2e-3f};
}

// Negative input checks that fract rounds down: -3.5 * 0.1031 = -0.36085 becomes 0.63915, not a
// negative fraction.
PreludeCase hashCase2() {
  float h22[2];
  hash22(-100.5f, 7.25f, h22);
  return {"HashesNegative",
          "vec4(fxHash12(vec2(-100.5, 7.25)), fxHash22(vec2(-100.5, 7.25)), fxHash11(-3.5))",
          {hash12(-100.5f, 7.25f), h22[0], h22[1], hash11(-3.5f)},
          2e-3f};
}

PreludeCase noiseCase() {
  // On a lattice point the noise is the hash of that point.
  return {"Noise",
          "vec4(fxNoise(vec2(2.3, 5.7)), fxNoise(vec2(4.0, 9.0)), fxNoise(vec2(-1.75, 0.5)), 0.0)",
          {noise(2.3f, 5.7f), hash12(4.0f, 9.0f), noise(-1.75f, 0.5f), 0.0f},
          2e-3f};
}

// In the Unpremul case 0.2 / 0.5 gives 0.4, while an alpha of 0.00005 must give 0 instead of 0.5 /
// 0.00005 = 10000. The last Stripe channel is fract(8.5 / 4) = 0.125, within 0.2. Labels become
// test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Helpers, PreludeTest,
    ::testing::Values(
        hashCase(), hashCase2(), noiseCase(),
        // 0.2126*0.2 + 0.7152*0.5 + 0.0722*0.8 = 0.04252 + 0.3576 + 0.05776
        PreludeCase{"Luma", "vec4(fxLuma(vec3(0.2, 0.5, 0.8)), fxLuma(vec3(1.0)), 0.0, 0.0)",
                    {0.45788f, 1.0f, 0.0f, 0.0f}, 1e-5f},
        PreludeCase{"Unpremul",
                    "vec4(fxUnpremul(vec4(0.2, 0.1, 0.05, 0.5)), fxUnpremul(vec4(0.5, 0.5, 0.5, 0.00005)).r)",
                    {0.4f, 0.2f, 0.1f, 0.0f}, 1e-6f},
        // fract(3/4) = 0.75 <= 0.75; fract(3.1/4) = 0.775 > 0.75; fract(9/4) = 0.25 > 0.2
        PreludeCase{"Stripe",
                    "vec4(fxStripe(3.0, 4.0, 0.75), fxStripe(3.1, 4.0, 0.75), fxStripe(9.0, 4.0, 0.2), "
                    "fxStripe(8.5, 4.0, 0.2))",
                    {1.0f, 0.0f, 0.0f, 1.0f}, 0.0f}),
    [](const ::testing::TestParamInfo<PreludeCase>& info) { return std::string(info.param.label); });

TEST(ShaderSourceText, PiecesJoinAfterOneVersionLine) {
  const std::string withBody = withPrelude("void main() {}\n");
  EXPECT_EQ(withBody, std::string("#version 410 core\n") + kPrelude + "void main() {}\n");
  const std::string effect = assembleEffectSource("vec4 effect(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n");
  EXPECT_EQ(effect, std::string("#version 410 core\n") + kPrelude + kEffectDeclarations +
                        "vec4 effect(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n" + kEffectMain);
  // Each piece starts on a line of its own.
  EXPECT_EQ(kPrelude[0], '\n');
  EXPECT_EQ(kEffectDeclarations[0], '\n');
  // The leading newline matters most here, since an effect text may end without one.
  EXPECT_EQ(kEffectMain[0], '\n');
}

TEST_F(ShaderEvalTest, AssembledEffectCompilesAndLinks) {
  Program program;
  const std::string source =
      assembleEffectSource("vec4 effect(vec2 uv) { return vec4(fxLuma(srcRGB(uv)) * scanV(uv * uRes, uP[0])); }\n");
  EXPECT_TRUE(program.build(kFullscreenVertexShader, source.c_str(), "Test FX"));
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(messages().empty()) << messages().front();
  program.release();
}

// The assembled source already declares uMix, so an effect text that declares it again must be
// rejected under the effect's own name.
TEST_F(ShaderEvalTest, SecondDeclarationOfAStandardUniformFailsToCompile) {
  Program program;
  const std::string source =
      assembleEffectSource("uniform float uMix;\nvec4 effect(vec2 uv) { return vec4(uMix); }\n");
  EXPECT_FALSE(program.build(kFullscreenVertexShader, source.c_str(), "Test FX"));
  ASSERT_EQ(messages().size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the
  // compiler's wording after it varies by driver.
  EXPECT_EQ(messages()[0].rfind("shader 'Test FX' (fs) failed: ", 0), 0u) << messages()[0];
}

struct NameCase {
  const char* row;
  const char* glsl;
};

class ParamGlslName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ParamGlslName, FollowsTheRowName) {
  EXPECT_EQ(paramGlslName(GetParam().row), GetParam().glsl);
}

// Each word's first letter is raised and its other letters keep their case. The leading p also
// makes a name that begins with a digit legal. A row with no usable character, or a null row,
// gives an empty string rather than a bare p.
INSTANTIATE_TEST_SUITE_P(Rows, ParamGlslName,
                         ::testing::Values(NameCase{"Pixel Size", "pPixelSize"}, NameCase{"Mix", "pMix"},
                                           NameCase{"BG Darken", "pBGDarken"}, NameCase{"edge-soft", "pEdgeSoft"},
                                           NameCase{"  Frame   Rate ", "pFrameRate"}, NameCase{"3D depth", "p3DDepth"},
                                           // Bytes outside ASCII (a UTF-8 degree sign) are no GLSL name.
                                           NameCase{"Hue \xc2\xb0", "pHue"}, NameCase{"% / %", ""},
                                           NameCase{"", ""}, NameCase{nullptr, ""}));

// A row that gets no name still uses up its index: "***" holds 1 and the repeated "color cast"
// holds 2, so Noise maps to uP[3].
TEST(ShaderSourceText, RowNamesAreDefinedBeforeTheEffectText) {
  const ParamDef rows[] = {
      {"Color Cast", ParamKind::Range, 0.0f, nullptr, nullptr, nullptr},
      {"***", ParamKind::Range, 0.0f, nullptr, nullptr, nullptr},
      {"color cast", ParamKind::Range, 0.0f, nullptr, nullptr, nullptr},
      {"Noise", ParamKind::Range, 0.0f, nullptr, nullptr, nullptr},
  };
  const char* text = "vec4 effect(vec2 uv) { return vec4(pNoise); }\n";
  const std::string source = assembleEffectSource(text, rows, 4);
  EXPECT_EQ(source, std::string("#version 410 core\n") + kPrelude + kEffectDeclarations +
                        "\n#define pColorCast uP[0]\n#define pNoise uP[3]\n" + text + kEffectMain);
  // Only the 32 values of uP can have names.
  std::vector<ParamDef> many(40, ParamDef{"Row", ParamKind::Range, 0.0f, nullptr, nullptr, nullptr});
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("Row " + std::to_string(i));
  // Pointers are taken only once names is full, because a growing vector may move its strings and
  // leave earlier pointers dangling.
  for (int i = 0; i < 40; ++i) many[i].name = names[i].c_str();
  const std::string big = assembleEffectSource(text, many.data(), 40);
  EXPECT_NE(big.find("#define pRow31 uP[31]\n"), std::string::npos);
  EXPECT_EQ(big.find("pRow32"), std::string::npos);
}

}  // namespace
}  // namespace fx
