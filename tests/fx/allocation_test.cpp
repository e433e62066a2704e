// The steady-state frame path of a pass effect allocates nothing: uniform
// locations come from the cache and the parameter block is a local array.
// Counts C++ allocations (operator new) made by this process while frames run.
#include "fx/pass_effect.h"
#include "gl/gl_state.h"
#include "tests/fx/test_effect.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/allocation_counter.h"

namespace fx {
namespace {

using test::GlTest;

TEST_F(GlTest, SteadyStateFramesAllocateNothing) {
  const std::uint8_t black[4] = {0, 0, 0, 0};
  Texture input, mask;
  ASSERT_TRUE(input.allocate({1, 1, GL_RGBA8, Filter::Nearest}, black));
  const std::uint8_t white = 255;
  ASSERT_TRUE(mask.allocate({1, 1, GL_R8}, &white));
  Target output;
  ASSERT_TRUE(output.allocate({8, 8, GL_RGBA8}));
  float params[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1.0f};
  const SubjectState subject;

  const EffectDesc desc = test::makeDesc("Steady", 8);
  // Uses every standard uniform, so every upload goes through the cache.
  test::TestEffect effect(R"(
uniform float uExtra;
vec4 effect(vec2 uv) {
  float s = uP[0] + uP[7] + uTime + uMix + uBeat + uFrame + uPerson + uHasFace + uHasPerson + uExtra;
  return vec4(srcRGB(uv) * autoLevel(s, uPLum + uFLum) * person(uv) * scanV(uv * uRes, 0.5), 1.0)
         + (uBox + uFace) * 0.001 + vec4(uHead, 0.0) * 0.001;
}
)", desc);
  ASSERT_TRUE(effect.initGL()) << (messages().empty() ? "" : messages().front());

  Frame frame;
  frame.width = 8;
  frame.height = 8;
  frame.inputTexture = input.id;
  frame.maskTexture = mask.id;
  frame.subject = &subject;
  frame.outputFramebuffer = output.framebuffer;
  frame.params = params;
  frame.mix = 0.8f;

  effect.recordEvents = false;  // the test effect's own bookkeeping would allocate
  for (int i = 0; i < 3; ++i) {  // warm-up: fills the uniform cache
    effect.render(frame);
    resetGlState();
  }
  test::beginCountingAllocations();
  for (int i = 0; i < 100; ++i) {
    frame.frameNumber = i;
    frame.time = i / 60.0;
    effect.render(frame);
    resetGlState();
  }
  const long allocations = test::endCountingAllocations();
  glFinish();
  EXPECT_EQ(allocations, 0);

  effect.deinitGL();
  output.release();
  mask.release();
  input.release();
}

}  // namespace
}  // namespace fx
