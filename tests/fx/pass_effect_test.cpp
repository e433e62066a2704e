// PassEffect on real GL: hook order, the main pass covering the output
// whatever a pre-pass left behind, one draw per frame, failure and re-init.
#include "fx/pass_effect.h"

#include <string>
#include <vector>

#include "gl/gl_state.h"
#include "tests/fx/test_effect.h"
#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using test::GlTest;
using test::TestEffect;

const char kExtraEffect[] = R"(
uniform float uExtra;
vec4 effect(vec2 uv) { return vec4(uExtra, 0.25, uv.x, 1.0); }
)";

class PassEffectTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    const std::uint8_t black[4] = {0, 0, 0, 0};
    ASSERT_TRUE(input_.allocate({1, 1, GL_RGBA8, Filter::Nearest}, black));
    ASSERT_TRUE(output_.allocate({kW, kH, GL_RGBA32F, Filter::Nearest}));
    frame_.width = kW;
    frame_.height = kH;
    frame_.inputTexture = input_.id;
    frame_.outputFramebuffer = output_.framebuffer;
    frame_.mix = 1.0f;
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    output_.release();
    input_.release();
    GlTest::TearDown();
  }
  // Fills the output with a colour the main pass must overwrite.
  void prefillOutput() {
    output_.bind(0);
    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void expectOutput(float extra) {
    const std::vector<float> pixels = test::readRgba32f(output_.framebuffer, kW, kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const float* p = &pixels[(y * kW + x) * 4];
        EXPECT_NEAR(p[0], extra, 1e-6f) << x << "," << y;
        EXPECT_NEAR(p[1], 0.25f, 1e-6f) << x << "," << y;
        EXPECT_NEAR(p[2], (x + 0.5f) / kW, 1e-6f) << x << "," << y;
        EXPECT_NEAR(p[3], 1.0f, 1e-6f) << x << "," << y;
      }
    }
  }

  static constexpr int kW = 4, kH = 3;
  Texture input_;
  Target output_;
  Frame frame_;
};

TEST_F(PassEffectTest, HooksRunInOrderAndTheMainPassCoversTheOutput) {
  const EffectDesc desc = test::makeDesc("Test FX", 8);
  TestEffect effect(kExtraEffect, desc);
  effect.messUpInPrePass = true;
  effect.extra = 0.7f;
  ASSERT_TRUE(effect.initGL());
  prefillOutput();
  effect.render(frame_);

  // The pre-pass left another framebuffer, viewport, program and additive
  // blending behind; the main pass still overwrites every output pixel.
  expectOutput(0.7f);
  EXPECT_EQ(effect.events,
            (std::vector<std::string>{"initExtraGL", "prePass", "setExtraUniforms"}));
  // Extra uniforms are set with the main program current and unit 1 active.
  EXPECT_NE(effect.mainProgram, 0u);
  EXPECT_EQ(effect.programInExtra, static_cast<GLint>(effect.mainProgram));
  EXPECT_EQ(effect.activeUnitInExtra, GL_TEXTURE1);

  effect.deinitGL();
  EXPECT_EQ(effect.events.back(), "deinitExtraGL");
  EXPECT_TRUE(messages().empty());
}

TEST_F(PassEffectTest, DrawsExactlyOneTrianglePerFrame) {
  const EffectDesc desc = test::makeDesc("Test FX", 0);
  TestEffect effect(kExtraEffect, desc);
  ASSERT_TRUE(effect.initGL());
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_PRIMITIVES_GENERATED, query);
  effect.render(frame_);
  glEndQuery(GL_PRIMITIVES_GENERATED);
  GLuint primitives = 0;
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
  EXPECT_EQ(primitives, 1u);
  glDeleteQueries(1, &query);
  effect.deinitGL();
}

TEST_F(PassEffectTest, SourceWithoutEffectFunctionFailsUnderTheDisplayName) {
  const EffectDesc desc = test::makeDesc("Zelvo Test", 0);
  TestEffect effect("vec4 notTheEffect(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n", desc);
  EXPECT_FALSE(effect.initGL());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("shader 'Zelvo Test' (fs) failed: ", 0), 0u) << messages()[0];
  // The subclass's objects are not made when the main program fails.
  EXPECT_TRUE(effect.events.empty());
  effect.deinitGL();
}

TEST_F(PassEffectTest, FailedExtraInitFailsInitGl) {
  const EffectDesc desc = test::makeDesc("Test FX", 0);
  TestEffect effect(kExtraEffect, desc);
  effect.extraGlResult = false;
  EXPECT_FALSE(effect.initGL());
  effect.deinitGL();
}

TEST_F(PassEffectTest, DeinitThenInitGivesAWorkingEffect) {
  const EffectDesc desc = test::makeDesc("Test FX", 0);
  TestEffect effect(kExtraEffect, desc);
  ASSERT_TRUE(effect.initGL());
  effect.extra = 0.3f;
  effect.render(frame_);
  expectOutput(0.3f);
  const GLuint firstProgram = effect.mainProgram;
  resetGlState();  // as the host does after every frame; a current program outlives its deletion
  effect.deinitGL();
  EXPECT_FALSE(glIsProgram(firstProgram));

  ASSERT_TRUE(effect.initGL());
  effect.extra = 0.9f;
  prefillOutput();
  effect.render(frame_);
  expectOutput(0.9f);
  effect.deinitGL();
  effect.deinitGL();  // a second de-initialisation releases nothing twice
  EXPECT_TRUE(messages().empty());
}

// The effect text reads its controls by the names the framework gives the
// descriptor's rows; a repeated name keeps its first row.
TEST_F(PassEffectTest, EffectTextReadsParameterRowsByName) {
  const ParamDef rows[] = {
      {"Pixel Size", ParamKind::Range, 0.0f, nullptr, nullptr, nullptr},
      {"BG darken", ParamKind::Range, 0.0f, nullptr, nullptr, nullptr},
      {"pixel-size", ParamKind::Range, 0.0f, nullptr, nullptr, nullptr},
      {"Face Light", ParamKind::Range, 0.0f, nullptr, nullptr, nullptr},
  };
  EffectDesc desc = test::makeDesc("Named FX", 4);
  desc.params = rows;
  TestEffect effect("vec4 effect(vec2 uv) { return vec4(pPixelSize, pBGDarken, pFaceLight, 1.0); }\n", desc);
  ASSERT_TRUE(effect.initGL()) << (messages().empty() ? "" : messages().back());
  const float values[5] = {0.25f, 0.5f, 0.125f, 0.75f, 1.0f};
  frame_.params = values;
  effect.render(frame_);
  const std::vector<float> pixels = test::readRgba32f(output_.framebuffer, kW, kH);
  EXPECT_EQ(pixels[0], 0.25f);
  EXPECT_EQ(pixels[1], 0.5f);
  EXPECT_EQ(pixels[2], 0.75f);
  effect.deinitGL();
}

}  // namespace
}  // namespace fx
