// The CCTV look against a plain C++ model of it, at chosen pixels: the look
// text alone over a float camera picture (any camera value, exact), and the
// whole effect over its own 8-bit camera picture.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "effects/cctv/look_glsl.h"
#include "fx/pass_effect.h"
#include "gl/gl.h"
#include "gl/gl_state.h"
#include "tests/effects/cctv/cctv_rig.h"

namespace fx::test {

// Found by argument lookup for Rgba in failure messages.
inline std::ostream& operator<<(std::ostream& os, Rgba c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

namespace {

// Float output against the float model: a few units of the last place of the
// hash products, scaled by the noise amount, stay far below this.
constexpr float kTolerance = 2e-3f;

// The look text wrapped like any effect, reading a camera picture the test
// made itself on unit 4.
class LookOnly : public PassEffect {
 public:
  LookOnly() : PassEffect(kCctvLookSource, kCctvEffect) {}
  GLuint camera = 0;
  float cameraWidth = 1.0f;
  float cameraHeight = 1.0f;

 protected:
  void setExtraUniforms(const Frame& frame, Program& program) override {
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, camera);
    glUniform1i(program.uniform("uCam"), 4);
    glUniform2f(program.uniform("uCamSize"), cameraWidth, cameraHeight);
    glUniform1f(program.uniform("uNoiseFrame"), cctvNoiseFrame(frame.time, frame.params[kCctvFrameRate]));
  }
};

float maxError(Rgba a, Rgba b) {
  return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b),
                   std::fabs(a.a - b.a)});
}

void setDefaults(float* params) {
  for (int i = 0; i < kCctvParamCount; ++i) params[i] = kCctvParams[i].defaultValue;
  params[kMixIndex] = 1.0f;
}

// Camera texel (i, j) of the look tests: varied colours over the whole range,
// plus the alpha edge cases in row 4.
Rgba cameraTexel(int i, int j) {
  if (j == 4 && i == 3) return Rgba{0.0f, 0.0f, 0.0f, 0.0f};
  if (j == 4 && i == 5) return Rgba{0.0012f, 0.0005f, 0.001f, 0.0015f};  // alpha below 0.002
  if (j == 4 && i == 7) return Rgba{0.3f, 0.1f, 0.2f, 0.5f};              // half transparent
  if (j == 4 && i == 9) return Rgba{0.0f, 0.0f, 0.0f, 1.0f};              // black
  if (j == 4 && i == 10) return Rgba{1.0f, 1.0f, 1.0f, 1.0f};             // white
  return Rgba{fract(i * 0.37f + j * 0.11f), fract(i * 0.13f + j * 0.29f + 0.2f),
              fract(i * 0.07f + j * 0.41f + 0.5f), 1.0f};
}

class LookTest : public GlTest {
 protected:
  static constexpr int kCamW = 16;
  static constexpr int kCamH = 9;

  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    setDefaults(params);
    std::vector<Rgba> texels;
    for (int j = 0; j < kCamH; ++j) {
      for (int i = 0; i < kCamW; ++i) texels.push_back(cameraTexel(i, j));
    }
    setCamera(texels);
    const Rgba8 sourceColor{40, 120, 200, 255};
    uploadRgba8(source_, 4, 4, std::vector<Rgba8>(16, sourceColor));
    const std::uint8_t one = 255;
    ASSERT_TRUE(white_.allocate({1, 1, GL_R8}, &one));
    ASSERT_TRUE(look_.initGL());
    look_.cameraWidth = kCamW;
    look_.cameraHeight = kCamH;
    resize(320, 180);
  }

  void TearDown() override {
    look_.deinitGL();
    camera_.release();
    source_.release();
    white_.release();
    GlTest::TearDown();
    output_.release();
  }

  // The camera picture the look reads, and the model with it.
  void setCamera(const std::vector<Rgba>& texels) {
    texels_ = texels;
    uploadRgbaFloat(camera_, kCamW, kCamH, texels_);
    look_.camera = camera_.id;
  }
  Rgba texel(int i, int j) const { return texels_[j * kCamW + std::min(i, kCamW - 1)]; }

  void resize(int w, int h) {
    width_ = w;
    height_ = h;
    ASSERT_TRUE(output_.allocate({w, h, GL_RGBA32F, Filter::Nearest}));
  }

  void render(double time) {
    Frame frame;
    frame.width = width_;
    frame.height = height_;
    frame.time = time;
    frame.inputTexture = source_.id;
    frame.maskTexture = white_.id;
    frame.subject = &subject_;
    frame.outputFramebuffer = output_.framebuffer;
    frame.params = params;
    frame.mix = params[kMixIndex];
    time_ = time;
    look_.render(frame);
    resetGlState();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  Rgba output(int x, int y) { return readPixel(output_.framebuffer, x, y); }

  // The model's output at pixel (x, y). The bleed reads the camera 1.5 camera
  // pixels to the right, which lands on the border between the next two
  // texels; either is a correct sample, so the closer model result is used.
  Rgba expected(int x, int y, Rgba got) {
    LookPixel p{};
    p.u = (x + 0.5f) / width_;
    p.v = (y + 0.5f) / height_;
    p.width = static_cast<float>(width_);
    p.height = static_cast<float>(height_);
    p.camWidth = kCamW;
    p.camHeight = kCamH;
    p.time = time_;
    p.params = params;
    p.cellX = static_cast<int>(std::floor(p.u * kCamW));
    p.cellY = static_cast<int>(std::floor(p.v * kCamH));
    p.cam = texel(p.cellX, p.cellY);
    Rgba best{};
    float bestError = 1e9f;
    for (int step : {1, 2}) {
      p.camRight = texel(p.cellX + step, p.cellY);
      const Rgba want = mainMix(Rgba{40 / 255.0f, 120 / 255.0f, 200 / 255.0f, 1.0f}, look(p),
                                params[kMixIndex]);
      if (maxError(want, got) < bestError) {
        bestError = maxError(want, got);
        best = want;
      }
    }
    return best;
  }

  // Pixels spread over all camera cells and over the raster, stripe and
  // vignette phases, none on a camera pixel border.
  std::vector<std::pair<int, int>> chosenPixels() const {
    std::vector<std::pair<int, int>> pixels;
    const int cw = width_ / kCamW, ch = height_ / kCamH;
    for (int j = 0; j < kCamH; ++j) {
      for (int i = 0; i < kCamW; ++i) {
        pixels.emplace_back(i * cw + (i * 7 + j * 3) % cw, j * ch + (i * 5 + j * 11) % ch);
      }
    }
    return pixels;
  }

  ::testing::AssertionResult matchesModel() {
    for (auto [x, y] : chosenPixels()) {
      const Rgba got = output(x, y);
      const Rgba want = expected(x, y, got);
      if (maxError(got, want) > kTolerance) {
        return ::testing::AssertionFailure()
               << "pixel " << x << "," << y << ": GL " << got << ", model " << want;
      }
    }
    return ::testing::AssertionSuccess();
  }

  float params[kCctvParamCount + 1];
  LookOnly look_;
  std::vector<Rgba> texels_;
  Texture camera_;
  Texture source_;
  Texture white_;
  Target output_;
  SubjectState subject_;
  int width_ = 0;
  int height_ = 0;
  double time_ = 0.0;
};

struct LookCase {
  const char* name;
  std::vector<std::pair<int, float>> params;  // changes from the defaults
  double time;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class LookModelTest : public LookTest, public testing::WithParamInterface<LookCase> {};

TEST_P(LookModelTest, MatchesModelAtChosenPixels) {
  for (auto [index, value] : GetParam().params) params[index] = value;
  render(GetParam().time);
  EXPECT_TRUE(matchesModel());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LookModelTest,
    testing::Values(
        LookCase{"Defaults", {}, 3.3},
        LookCase{"NoColorCast", {{kCctvColorCast, 0.0f}}, 3.3},
        LookCase{"FullColorCast", {{kCctvColorCast, 1.0f}}, 3.3},
        LookCase{"LookControlsOff",
                 {{kCctvColorCast, 0.0f}, {kCctvNoise, 0.0f}, {kCctvRaster, 0.0f},
                  {kCctvVignette, 0.0f}, {kCctvScanlines, 0.0f}},
                 3.3},
        // At t = 10 the rolling bar crosses the lower half of the picture.
        LookCase{"FullRasterWithBar", {{kCctvRaster, 1.0f}}, 10.0},
        LookCase{"FullNoiseFastest", {{kCctvNoise, 1.0f}, {kCctvFrameRate, 1.0f}}, 12.345},
        // Three hours into a show: the noise frame index has wrapped.
        LookCase{"LongShow", {{kCctvNoise, 1.0f}, {kCctvFrameRate, 1.0f}}, 10800.3},
        LookCase{"EverythingFull",
                 {{kCctvColorCast, 1.0f}, {kCctvNoise, 1.0f}, {kCctvRaster, 1.0f},
                  {kCctvVignette, 1.0f}, {kCctvFrameRate, 1.0f}, {kCctvScanlines, 1.0f}},
                 7.7}),
    [](const testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// Centre pixel of camera cell (i, 4) on the 320x180 output.
std::pair<int, int> cellCentre(int i) { return {i * 20 + 10, 4 * 20 + 10}; }

TEST_F(LookTest, TransparentCameraPixelGivesTransparentBlack) {
  params[kCctvNoise] = 1.0f;  // noise must not leak into a transparent pixel
  render(2.0);
  auto [x, y] = cellCentre(3);
  const Rgba got = output(x, y);
  EXPECT_EQ(got.r, 0.0f);
  EXPECT_EQ(got.g, 0.0f);
  EXPECT_EQ(got.b, 0.0f);
  EXPECT_EQ(got.a, 0.0f);
}

TEST_F(LookTest, NearlyTransparentCameraPixelIsGradedAsBlackAndScaledByAlpha) {
  // Everything but the grade off: the colour is then exactly grade(c, cast)
  // times alpha, with c the contrast of black whose red takes half the red
  // of the texel to the right (black, at cell 6 or 7: 7 is half transparent).
  for (int i : {kCctvNoise, kCctvRaster, kCctvVignette, kCctvScanlines}) params[i] = 0.0f;
  render(2.0);
  auto [x, y] = cellCentre(5);
  const Rgba got = output(x, y);
  const Rgba want = expected(x, y, got);
  EXPECT_LT(maxError(got, want), kTolerance) << got << " vs " << want;
  EXPECT_NEAR(got.a, 0.0015f, 1e-6f);
  // The texel's own colour (0.8, 0.33, 0.67 un-premultiplied) is ignored:
  // graded as black the result is dark.
  EXPECT_LT(got.g / got.a, 0.2f);
}

TEST_F(LookTest, MixNearZeroShowsAlmostTheSourceAndOneTheClampedEffect) {
  // A camera texel with alpha above 1 makes the look return values above 1.
  std::vector<Rgba> texels(kCamW * kCamH, Rgba{1.5f, 0.5f, 0.25f, 2.0f});
  setCamera(texels);
  for (int i : {kCctvNoise, kCctvRaster, kCctvVignette, kCctvScanlines}) params[i] = 0.0f;
  const Rgba source{40 / 255.0f, 120 / 255.0f, 200 / 255.0f, 1.0f};

  params[kMixIndex] = 1.0f;
  render(1.0);
  const Rgba wet = output(160, 90);
  EXPECT_FLOAT_EQ(wet.a, 1.0f) << "alpha 2 clamps to 1";
  EXPECT_LE(std::max({wet.r, wet.g, wet.b}), 1.0f);
  LookPixel p{};
  p.u = 160.5f / 320.0f;
  p.v = 90.5f / 180.0f;
  p.width = 320.0f;
  p.height = 180.0f;
  p.camWidth = kCamW;
  p.camHeight = kCamH;
  p.time = 1.0f;
  p.params = params;
  p.cellX = 8;
  p.cellY = 4;
  p.cam = p.camRight = texels[0];
  const Rgba effect = look(p);
  ASSERT_GT(effect.r, 1.0f) << "the case must exercise the clamp";
  EXPECT_LT(maxError(wet, mainMix(source, effect, 1.0f)), kTolerance);

  params[kMixIndex] = 0.0021f;
  render(1.0);
  const Rgba dry = output(160, 90);
  EXPECT_LT(maxError(dry, source), 0.003f) << dry;
  EXPECT_LT(maxError(dry, mainMix(source, effect, 0.0021f)), 1e-4f) << dry;
}

// Raster lines repeat every 4 rows and the vertical stripes every 2 columns
// on a 1920x1080 output.
TEST_F(LookTest, FullHdRasterAndStripePeriods) {
  std::vector<Rgba> grey(kCamW * kCamH, Rgba{0.6f, 0.6f, 0.6f, 1.0f});
  setCamera(grey);
  resize(1920, 1080);
  for (int i : {kCctvNoise, kCctvVignette, kCctvScanlines}) params[i] = 0.0f;
  params[kCctvRaster] = 1.0f;
  render(0.0);  // bar near the bottom edge only, away from the rows read here
  std::vector<float> rows;
  for (int y = 500; y < 512; ++y) rows.push_back(output(955, y).g);
  for (int k = 0; k + 4 < static_cast<int>(rows.size()); ++k) {
    EXPECT_NEAR(rows[k], rows[k + 4], 1e-4f) << "row " << 500 + k;
  }
  const float spread = *std::max_element(rows.begin(), rows.end()) -
                       *std::min_element(rows.begin(), rows.end());
  EXPECT_GT(spread, 0.05f) << "the lines must be visible";
  EXPECT_TRUE(matchesModel());

  params[kCctvRaster] = 0.0f;
  render(0.0);
  const float plain = output(900, 505).g;
  params[kCctvScanlines] = 1.0f;
  render(0.0);
  std::vector<float> columns;
  for (int x = 900; x < 908; ++x) columns.push_back(output(x, 505).g);
  for (int k = 0; k + 2 < static_cast<int>(columns.size()); ++k) {
    EXPECT_NEAR(columns[k], columns[k + 2], 1e-4f) << "column " << 900 + k;
  }
  // Alternate columns: full depth on even pixel indices, none on odd ones.
  for (int k = 0; k < static_cast<int>(columns.size()); ++k) {
    const float expected = (900 + k) % 2 == 0 ? plain * (1.0f - 0.22f) : plain;
    EXPECT_NEAR(columns[k], expected, 1e-4f) << "column " << 900 + k;
  }
  EXPECT_TRUE(matchesModel());
}

struct NoiseRateCase {
  const char* name;
  float frameRate;
  double first, sameFrame, nextFrame;  // times: same noise frame, then the next
};

void PrintTo(const NoiseRateCase& c, std::ostream* os) { *os << c.name; }

class NoiseRateTest : public LookTest, public testing::WithParamInterface<NoiseRateCase> {};

TEST_P(NoiseRateTest, NoiseChangesWithTheNoiseFrame) {
  const NoiseRateCase& c = GetParam();
  params[kCctvNoise] = 1.0f;
  params[kCctvRaster] = 0.0f;  // the bar moves with time too
  params[kCctvFrameRate] = c.frameRate;
  auto capture = [&](double t) {
    render(t);
    EXPECT_TRUE(matchesModel()) << "t=" << t;
    std::vector<Rgba> values;
    for (auto [x, y] : chosenPixels()) values.push_back(output(x, y));
    return values;
  };
  const std::vector<Rgba> a = capture(c.first);
  const std::vector<Rgba> b = capture(c.sameFrame);
  const std::vector<Rgba> d = capture(c.nextFrame);
  float sameDiff = 0.0f, nextDiff = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) {
    sameDiff = std::max(sameDiff, maxError(a[i], b[i]));
    nextDiff = std::max(nextDiff, maxError(b[i], d[i]));
  }
  EXPECT_EQ(sameDiff, 0.0f) << "one noise frame holds its pattern";
  EXPECT_GT(nextDiff, 0.02f) << "the next noise frame has a new pattern";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, NoiseRateTest,
    testing::Values(NoiseRateCase{"SixPerSecond", 0.0f, 0.01, 0.16, 0.17},
                    NoiseRateCase{"SixtyPerSecond", 1.0f, 0.0, 0.016, 0.017}),
    [](const testing::TestParamInfo<NoiseRateCase>& info) {
      return std::string(info.param.name);
    });

// Distinct values of the green channel over the whole output.
size_t distinctGreens(const std::vector<Rgba>& pixels) {
  std::vector<float> greens;
  for (const Rgba& p : pixels) greens.push_back(p.g);
  std::sort(greens.begin(), greens.end());
  return static_cast<size_t>(std::unique(greens.begin(), greens.end()) - greens.begin());
}

// Hours into a show the sensor noise is as varied as in its first second: a
// hash of an ever-growing frame index in 32-bit floats would collapse it into
// a few dozen values repeating in a lattice over the hours.
TEST_F(GlTest, NoiseKeepsItsVarietyOnALongShow) {
  CctvRig rig(320, 180);
  rig.params[kCctvPixelSize] = 0.0f;  // one camera pixel per output pixel
  for (int i : {kCctvColorCast, kCctvRaster, kCctvVignette, kCctvScanlines}) rig.params[i] = 0.0f;
  rig.params[kCctvNoise] = 1.0f;
  rig.params[kCctvFrameRate] = 1.0f;
  rig.setInputColor(Rgba8{128, 128, 128, 255});
  rig.render(1.3);
  const size_t early = distinctGreens(rig.outputAll());
  rig.render(3 * 3600.0 + 0.3);
  const size_t late = distinctGreens(rig.outputAll());
  EXPECT_GT(early, 5000u) << "the check needs a varied field to start with";
  // Unwrapped, three hours at 60 noise frames per second lose over a quarter.
  EXPECT_GT(late, early * 9 / 10) << "early " << early << ", after three hours " << late;
}

// The whole effect at its defaults: the output at chosen pixels is the model
// applied to the effect's own camera picture, read back.
TEST_F(GlTest, WholeEffectFollowsTheModelOverItsCameraPicture) {
  CctvRig rig(320, 180);
  std::vector<Rgba8> pixels;
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      pixels.push_back(Rgba8{static_cast<std::uint8_t>(x * 255 / 319),
                             static_cast<std::uint8_t>(y * 255 / 179),
                             static_cast<std::uint8_t>((x * 3 + y * 2) % 256), 255});
    }
  }
  rig.setInput(320, 180, pixels);
  rig.render(4.0);
  rig.render(4.1);
  const CaptureSize size = rig.cameraSize();
  ASSERT_EQ(size.width, 132);  // 2.42 output px per camera px
  ASSERT_EQ(size.height, 74);
  const std::vector<Rgba8> camera = rig.camera();
  auto texel = [&](int i, int j) {
    const Rgba8 c = camera[std::min(j, size.height - 1) * size.width + std::min(i, size.width - 1)];
    return Rgba{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
  };
  int checked = 0;
  for (int y = 3; y < 180; y += 13) {
    for (int x = 2; x < 320; x += 11) {
      LookPixel p{};
      p.u = (x + 0.5f) / 320.0f;
      p.v = (y + 0.5f) / 180.0f;
      const float cx = p.u * size.width, cy = p.v * size.height;
      // Skip pixel centres on a camera pixel border: either cell is right.
      if (std::fabs(cx - std::round(cx)) < 1e-3f || std::fabs(cy - std::round(cy)) < 1e-3f) continue;
      p.width = 320.0f;
      p.height = 180.0f;
      p.camWidth = static_cast<float>(size.width);
      p.camHeight = static_cast<float>(size.height);
      p.time = 4.1f;
      p.params = rig.params;
      p.cellX = static_cast<int>(std::floor(cx));
      p.cellY = static_cast<int>(std::floor(cy));
      p.cam = texel(p.cellX, p.cellY);
      const Rgba got = rig.output(x, y);
      // The bleed sample lies on the border of the next two texels: nearest
      // magnification gives either; where floor() makes the quad's texture
      // derivatives jump, GL may pick the (linear) minification filter and
      // blend the two. Any blend of them is a right answer.
      const Rgba next = texel(p.cellX + 1, p.cellY), after = texel(p.cellX + 2, p.cellY);
      float best = 1e9f;
      Rgba closest{};
      for (int k = 0; k <= 8; ++k) {
        const float w = k / 8.0f;
        p.camRight = Rgba{next.r + (after.r - next.r) * w, next.g + (after.g - next.g) * w,
                          next.b + (after.b - next.b) * w, next.a + (after.a - next.a) * w};
        const Rgba want = mainMix(Rgba{}, look(p), 1.0f);
        if (maxError(got, want) < best) {
          best = maxError(got, want);
          closest = want;
        }
      }
      EXPECT_LT(best, kTolerance) << "pixel " << x << "," << y << ": GL " << got << ", model "
                                  << closest;
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

}  // namespace
}  // namespace fx::test
