// Pictures with alpha through fxhost render: the plugin's bypass ("Mix" 0)
// gives back the premultiplied input, so its PNG must hold the straight
// input again, and --over must lay that output over a backdrop as a host
// layers it.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "host/image.h"
#include "tests/host/fxhost_run.h"

namespace fx::host {
namespace {

using test::RunResult;
using test::runFxhost;
using test::tempPath;

// Alpha levels across the picture, one column band each, with colours that
// differ per row so rounding in any channel shows.
const uint8_t kAlphas[] = {0, 1, 17, 64, 127, 128, 200, 254, 255};
constexpr int kBand = 8;
constexpr int kRows = 24;

Image alphaChart() {
  Image chart;
  chart.resize(kBand * static_cast<int>(sizeof kAlphas), kRows);
  for (int y = 0; y < chart.height; ++y) {
    for (int x = 0; x < chart.width; ++x) {
      uint8_t* p = chart.pixel(x, y);
      p[0] = static_cast<uint8_t>(37 + 9 * y + x);
      p[1] = static_cast<uint8_t>(250 - 7 * y);
      p[2] = static_cast<uint8_t>(11 * y + 3 * x);
      p[3] = kAlphas[x / kBand];
    }
  }
  return chart;
}

uint8_t premultiplied(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

class FxhostAlpha : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file per test: ctest runs the tests of this suite side by side.
    chartPath_ = tempPath(std::string("alpha_chart_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                          ".png");
    std::string error;
    ASSERT_TRUE(savePng(chartPath_, chart_, &error)) << error;
  }
  void TearDown() override { std::remove(chartPath_.c_str()); }

  // The chart through the bypass into a PNG, with extra arguments.
  bool render(const std::string& out, const std::vector<std::string>& extra, Image* result) {
    std::vector<std::string> args = {"render", FX_CCTV_PLUGIN, "--in", chartPath_, "--set", "Mix=0", "--frames", "2",
                                     "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = runFxhost(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string error;
    const bool loaded = r.status == 0 && loadImage(out, result, &error);
    std::remove(out.c_str());
    return loaded && result->width == chart_.width && result->height == chart_.height;
  }

  Image chart_ = alphaChart();
  std::string chartPath_;
};

// The PNG holds straight alpha: the alpha exactly, colours within the
// rounding that premultiplication by alpha a leaves (1 LSB from a = 128 up),
// and no colour where nothing is.
TEST_F(FxhostAlpha, PngHoldsTheStraightInput) {
  Image out;
  ASSERT_TRUE(render(tempPath("alpha_straight.png"), {}, &out));
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const uint8_t* in = chart_.pixel(x, y);
      const uint8_t* o = out.pixel(x, y);
      const int a = in[3];
      ASSERT_EQ(o[3], a) << x << "," << y;
      const int tolerance = a == 0 ? 0 : (a >= 128 ? 1 : static_cast<int>(std::ceil(127.5 / a + 0.5)));
      for (int c = 0; c < 3; ++c) {
        const int expected = a == 0 ? 0 : in[c];
        ASSERT_LE(std::abs(o[c] - expected), tolerance) << "pixel " << x << "," << y << " channel " << c << " alpha " << a;
      }
    }
  }
}

TEST_F(FxhostAlpha, OverABackdropIsOpaqueAndLayered) {
  // A backdrop picture of another size and one colour: scaled, it stays that colour.
  const uint8_t kBackdrop[3] = {200, 40, 90};
  const std::string backdropPath = tempPath("alpha_backdrop.png");
  Image backdrop;
  backdrop.resize(7, 5);
  for (int i = 0; i < 7 * 5; ++i) {
    std::copy(kBackdrop, kBackdrop + 3, &backdrop.pixels[i * 4]);
    backdrop.pixels[i * 4 + 3] = 255;
  }
  std::string error;
  ASSERT_TRUE(savePng(backdropPath, backdrop, &error)) << error;

  struct Case {
    std::string over;
    // The backdrop's colour at a pixel.
    int (*colour)(int x, int y, int channel);
  };
  const Case cases[] = {
      {"black", [](int, int, int) { return 0; }},
      {"checker", [](int x, int y, int) { return ((x / 16 + y / 16) % 2 == 0) ? 153 : 102; }},
      {backdropPath, [](int, int, int c) { return static_cast<int>((c == 0) ? 200 : (c == 1 ? 40 : 90)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over);
    Image out;
    ASSERT_TRUE(render(tempPath("alpha_over.png"), {"--over", c.over}, &out));
    bool checkerShows[2] = {false, false};
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const uint8_t* in = chart_.pixel(x, y);
        const uint8_t* o = out.pixel(x, y);
        const int a = in[3];
        ASSERT_EQ(o[3], 255);
        for (int ch = 0; ch < 3; ++ch) {
          // fg + bg * (1 - a), fg premultiplied.
          const double expected = premultiplied(in[ch], a) + c.colour(x, y, ch) * (255 - a) / 255.0;
          ASSERT_LE(std::fabs(o[ch] - std::min(255.0, expected)), 1.0)
              << "pixel " << x << "," << y << " channel " << ch << " alpha " << a;
        }
        if (a == 0 && c.over == "checker") checkerShows[o[0] == 153] = true;
      }
    }
    if (c.over == "checker") {
      EXPECT_TRUE(checkerShows[0] && checkerShows[1]) << "both greys where alpha is 0";
    }
  }
  std::remove(backdropPath.c_str());
}

// A clip has no alpha: without --over it shows the output over black, with
// --over checker the checkerboard where the output is transparent.
TEST_F(FxhostAlpha, ClipOverCheckerShowsTheChecker) {
  if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clear = tempPath("alpha_clear.png");
  Image transparent;
  transparent.resize(64, 64);  // all zero: transparent black
  std::string error;
  ASSERT_TRUE(savePng(clear, transparent, &error)) << error;
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over ? "over checker" : "no backdrop");
    const std::string clip = tempPath("alpha_clip.mkv"), frame = tempPath("alpha_clip_frame.png");
    std::vector<std::string> args = {"render", FX_CCTV_PLUGIN, "--in", clear, "--set", "Mix=0", "--seconds", "0.2",
                                     "--fps", "10", "--out", clip};
    if (over) args.insert(args.end(), {"--over", "checker"});
    RunResult r = runFxhost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    r = test::runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", clip, "-frames:v", "1", frame});
    ASSERT_EQ(r.status, 0) << r.err;
    Image decoded;
    ASSERT_TRUE(loadImage(frame, &decoded, &error)) << error;
    // Inside a square, away from its edges (the clip is compressed).
    const int light = decoded.pixel(8, 8)[1], dark = decoded.pixel(24, 8)[1];
    if (over) {
      EXPECT_NEAR(light, 153, 8);
      EXPECT_NEAR(dark, 102, 8);
    } else {
      EXPECT_LT(light, 8);
      EXPECT_LT(dark, 8);
    }
    for (const std::string& p : {clip, frame}) std::remove(p.c_str());
  }
  std::remove(clear.c_str());
}

}  // namespace
}  // namespace fx::host
