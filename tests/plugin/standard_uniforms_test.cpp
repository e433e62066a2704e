// The standard uniforms reach an effect's shader with the values of the frame:
// the probe plugin writes them into its colour and the host reads them back.
#include <cmath>

#include "tests/plugin/probe_support.h"

namespace fx::test {
namespace {

class StandardUniformsTest : public ProbeTest {
 protected:
  // Each channel within one step of round(255 * expected), for values whose
  // exact byte sits on a rounding boundary.
  static void expectNear(const Rgba& got, const std::array<double, 4>& expected) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], 255.0 * expected[c], 1.0) << "channel " << c;
  }
};

TEST_F(StandardUniformsTest, EffectParametersAsUp) {
  set(kProbe, probeMode(0));
  EXPECT_EQ(frame(), (Rgba{51, 102, 153, 255}));  // the defaults 0.2, 0.4, 0.6
  set(kProbeA, 1.0f);
  set(kProbeB, 0.0f);
  set(kProbeC, 0.8f);
  EXPECT_EQ(frame(), (Rgba{255, 0, 204, 255}));
}

TEST_F(StandardUniformsTest, OnlyTheEffectsOwnParametersAreUploaded) {
  // "Mix" (1.0) sits right after the 4 effect rows; uP[4..31] must stay 0.
  set(kProbe, probeMode(4));
  EXPECT_EQ(frame(), (Rgba{0, 0, 0, 255}));
}

TEST_F(StandardUniformsTest, ResolutionIsTheViewportSize) {
  makeInstance(300, 200);
  set(kProbe, probeMode(1));
  EXPECT_EQ(frame(150, 100), (Rgba{300 - 256, 1, 200, 0}));
}

TEST_F(StandardUniformsTest, MixAndBeatPhase) {
  set(kProbe, probeMode(3));
  // 3.25 is stored as the bar phase 0.25.
  ASSERT_TRUE(instance_->setBeatInfo(128.0f, 3.25f));
  EXPECT_EQ(frame(), (Rgba{255, 64, 0, 255}));  // 0.25 * 255 = 63.75
  // At "Mix" 0.6 over a transparent black input the shader's own mix scales
  // the probe colour (0.6, 0.25, 0, 1) by 0.6.
  set(kProbeMix, 0.6f);
  EXPECT_EQ(frame(), (Rgba{92, 38, 0, 153}));  // 91.8, 38.25, 0, 153
  // Phase -0.25 is stored as 0.75.
  ASSERT_TRUE(instance_->setBeatInfo(128.0f, -0.25f));
  set(kProbeMix, 1.0f);
  EXPECT_EQ(frame(), (Rgba{255, 191, 0, 255}));  // 191.25
}

TEST_F(StandardUniformsTest, SubjectDefaultsWithoutAnalysis) {
  set(kProbe, probeMode(5));
  expectNear(frame(), {0.3, 0.1, 0.7, 0.9});  // person box
  set(kProbe, probeMode(6));
  expectNear(frame(), {0.5, 0.8, 0.06, 1.0});  // head, and the white mask
  set(kProbe, probeMode(7));
  EXPECT_EQ(frame(), (Rgba{0, 0, 0, 0}));  // no face, no person, mask not active
  set(kProbe, probeMode(8));
  expectNear(frame(), {0.1, 0.45, 0.9, 1.0});  // person luma
  set(kProbe, probeMode(9));
  expectNear(frame(), {0.1, 0.45, 0.9, 1.0});  // frame luma
}

TEST_F(StandardUniformsTest, SourceSamplingUsesOnlyTheUsedPartOfTheInput) {
  makeInstance(37, 23);
  const host::Image picture = randomPicture(37, 23, 11);
  host::UploadOptions raw;
  raw.premultiply = false;
  ASSERT_TRUE(runner_->setInput(picture, raw));
  set(kProbe, probeMode(10));  // srcPM(uv)
  ASSERT_TRUE(runner_->renderFrameNoTime(true));
  ASSERT_TRUE(runner_->readOutput(&output_));
  int worst = 0;
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(int(output_.pixels[i]) - int(picture.pixels[i])));
  }
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace fx::test
