// The Person Key plugin as a host sees it, through the host library: its
// identity and controls, and pictures rendered with the real analysis (frames
// paced in real time, as the plugin keeps its own clock, until results have
// arrived), and its life around a running worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/ffgl_host.h"
#include "tests/plugin/host_fixture.h"
#include "tests/support/patience.h"

namespace fx::test {
namespace {

host::Image demo() {
  host::Image image;
  std::string error;
  EXPECT_TRUE(host::loadImage(FX_DEMO_PICTURE, &image, &error)) << error;
  return image;
}

class PersonKeyTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (HasFatalFailure()) return;
    plugin_ = load(personKeyPluginPath());
    ASSERT_NE(plugin_, nullptr);
  }
  void TearDown() override {
    runner_.reset();
    instance_.reset();
    plugin_.reset();
    HostTest::TearDown();
  }

  void makeInstance(int width, int height) {
    std::string error;
    runner_.reset();
    instance_ = host::Instance::create(*plugin_, width, height, &error);
    ASSERT_NE(instance_, nullptr) << error;
    runner_ = std::make_unique<host::FrameRunner>(*instance_);
  }
  void set(const char* name, float value) {
    std::string error;
    ASSERT_TRUE(instance_->setParam(name, value, &error)) << error;
  }

  // Renders frames 20 ms apart until `done` holds for the output (read after
  // each frame); false when it never did within the test's patience.
  template <typename Done>
  bool renderUntil(Done done) {
    for (const Patience patience; !patience.exhausted();) {
      if (!runner_->renderFrameNoTime(true)) return false;
      if (!runner_->readOutput(&output_)) return false;
      if (done(output_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::unique_ptr<host::Plugin> plugin_;
  std::unique_ptr<host::Instance> instance_;
  std::unique_ptr<host::FrameRunner> runner_;
  host::Image output_;
};

// The key is in place once the corners are transparent and the person's
// middle is opaque (the demo photo shows an astronaut in its middle).
bool keyed(const host::Image& out) {
  const int w = out.width, h = out.height;
  for (const auto& c : {std::pair{1, 1}, {w - 2, 1}}) {
    const std::uint8_t* p = out.pixel(c.first, c.second);
    if (p[0] || p[1] || p[2] || p[3]) return false;
  }
  return out.pixel(w / 2, h * 3 / 4)[3] == 255 && out.pixel(w * 2 / 5, h / 3)[3] == 255;
}

TEST_F(PersonKeyTest, IdentityAndControlsAsTheHostSeesThem) {
  host::PluginInfo info;
  ASSERT_TRUE(plugin_->readInfo(&info));
  EXPECT_EQ(info.id, "Zx09");
  EXPECT_EQ(info.name, "Zelvo Person Key");
  EXPECT_EQ(info.type, 0u);
  EXPECT_EQ(info.apiMajor, 2u);
  EXPECT_EQ(info.apiMinor, 1u);
  EXPECT_NE(info.description.find("Zelvo FX Person Key"), std::string::npos);

  const std::vector<host::ParamInfo> params = plugin_->readParams();
  const struct {
    const char* name;
    const char* group;
    float defaultValue;
    uint32_t type;
  } rows[] = {{"Background", "Key", 0.0f, host::ptype::kStandard},
              {"BG Darken", "Key", 0.5f, host::ptype::kStandard},
              {"BG Desaturate", "Key", 0.5f, host::ptype::kStandard},
              {"BG Blur", "Key", 0.0f, host::ptype::kStandard},
              {"Invert", "Key", 0.0f, host::ptype::kBoolean},
              {"Choke", "Key", 0.5f, host::ptype::kStandard},
              {"Outline", "Look", 0.0f, host::ptype::kStandard},
              {"Outline Hue", "Look", 0.55f, host::ptype::kStandard},
              {"Face Light", "Look", 0.0f, host::ptype::kStandard},
              {"Mix", "Mix", 1.0f, host::ptype::kStandard},
              {"Person", "Person", 0.0f, host::ptype::kOption},
              {"Edge Soft", "Person", 0.25f, host::ptype::kStandard}};
  ASSERT_EQ(params.size(), std::size(rows));
  for (std::size_t i = 0; i < params.size(); ++i) {
    EXPECT_EQ(params[i].name, rows[i].name);
    EXPECT_EQ(params[i].group, rows[i].group) << rows[i].name;
    EXPECT_EQ(params[i].defaultValue, rows[i].defaultValue) << rows[i].name;
    EXPECT_EQ(params[i].type, rows[i].type) << rows[i].name;
  }
  const host::ParamInfo& person = params[10];
  EXPECT_EQ(person.type, host::ptype::kOption);
  ASSERT_EQ(person.options.size(), 4u);
  EXPECT_EQ(person.options[0].name, "Auto");
  EXPECT_EQ(person.options[1].name, "AI Person");
  EXPECT_EQ(person.options[2].name, "Input Alpha");
  EXPECT_EQ(person.options[3].name, "Whole Frame");

  makeInstance(64, 48);
  const struct {
    const char* name;
    float value;
    const char* text;
  } displays[] = {{"Background", 0.0f, "0 %"},   {"BG Darken", 0.5f, "50 %"}, {"BG Desaturate", 1.0f, "100 %"},
                  {"BG Blur", 0.4f, "40 %"},     {"Choke", 0.5f, "+0 %"},   {"Choke", 0.0f, "-100 %"},
                  {"Choke", 0.75f, "+50 %"},     {"Outline", 0.25f, "25 %"}, {"Outline Hue", 0.5f, "180 deg"},
                  {"Face Light", 0.75f, "75 %"}, {"Edge Soft", 0.25f, "25 %"}};
  for (const auto& d : displays) {
    set(d.name, d.value);
    EXPECT_EQ(instance_->displayText(static_cast<uint32_t>(plugin_->findParam(d.name))), d.text) << d.name;
  }
}

TEST_F(PersonKeyTest, RemovesTheBackgroundAroundThePerson) {
  makeInstance(256, 256);
  ASSERT_TRUE(runner_->setInput(demo()));
  ASSERT_TRUE(renderUntil(keyed)) << "the key never settled";
}

// Kept whole and untreated, the background adds back exactly what the key
// took away: the picture comes out as it went in.
TEST_F(PersonKeyTest, BackgroundKeptWholeGivesTheInputBack) {
  makeInstance(256, 256);
  const host::Image input = demo();
  ASSERT_TRUE(runner_->setInput(input));
  ASSERT_TRUE(renderUntil(keyed));
  set("Background", 1.0f);
  set("BG Darken", 0.0f);
  set("BG Desaturate", 0.0f);
  ASSERT_TRUE(runner_->renderFrameNoTime(true));
  ASSERT_TRUE(runner_->readOutput(&output_));
  int worst = 0;
  for (std::size_t i = 0; i < input.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(int(output_.pixels[i]) - int(input.pixels[i])));
  }
  EXPECT_LE(worst, 1);
}

// The key with "BG Blur", "Invert" and "Choke" at their defaults against a
// picture stored from a key without those controls: at their defaults they
// add nothing, not even a rounding step. A kept, darkened background and the glow show every
// layer of the look. FX_WRITE_KEY_GOLDEN=1 stores the picture again instead
// of comparing (only ever from code whose key is known to be right).
TEST_F(PersonKeyTest, DefaultsDrawTheStoredKeyExactly) {
  makeInstance(256, 256);
  ASSERT_TRUE(runner_->setInput(demo()));
  ASSERT_TRUE(renderUntil(keyed)) << "the key never settled";
  set("Background", 0.6f);
  set("Outline", 0.5f);
  ASSERT_TRUE(runner_->renderFrameNoTime(true));
  ASSERT_TRUE(runner_->readOutput(&output_));
  std::string error;
  if (std::getenv("FX_WRITE_KEY_GOLDEN")) {
    ASSERT_TRUE(host::savePng(FX_KEY_GOLDEN, output_, &error)) << error;
    GTEST_SKIP() << "stored " << FX_KEY_GOLDEN;
  }
  host::Image golden;
  ASSERT_TRUE(host::loadImage(FX_KEY_GOLDEN, &golden, &error)) << error;
  ASSERT_EQ(golden.width, output_.width);
  ASSERT_EQ(golden.height, output_.height);
  size_t differing = 0;
  for (size_t i = 0; i < golden.pixels.size(); ++i) differing += golden.pixels[i] != output_.pixels[i];
  EXPECT_EQ(differing, 0u) << "bytes differing from the stored key";
}

// The person's and the background's pixels of the settled key of the demo
// photo: where the key at its defaults is opaque the mask is exactly 1, where
// it is transparent exactly 0 (the photo is opaque, and the mask is stored in
// 8 bits).
struct KeyRegions {
  std::vector<bool> person, background;
};

class PersonKeyControlsTest : public PersonKeyTest {
 protected:
  void SetUp() override {
    PersonKeyTest::SetUp();
    if (HasFatalFailure()) return;
    makeInstance(256, 256);
    input_ = demo();
    ASSERT_TRUE(runner_->setInput(input_));
    ASSERT_TRUE(renderUntil(keyed)) << "the key never settled";
    // The first key is the whole-frame pass's; the people search then zooms
    // on the person and the key changes a few times more. The controls are
    // compared on the key once new results of the still picture leave it as
    // it is.
    host::Image last = output_;
    int unchanged = 0;
    for (int i = 0; i < kMaxSettleFrames && unchanged < kSettledFrames; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSettleStepMs));
      frame();
      unchanged = output_.pixels == last.pixels ? unchanged + 1 : 0;
      last = output_;
    }
    ASSERT_GE(unchanged, kSettledFrames) << "the key kept changing";
    for (std::size_t i = 3; i < output_.pixels.size(); i += 4) {
      regions_.person.push_back(output_.pixels[i] == 255);
      regions_.background.push_back(output_.pixels[i] == 0);
    }
  }
  // One frame with the controls as set.
  const host::Image& frame() {
    EXPECT_TRUE(runner_->renderFrameNoTime(true));
    EXPECT_TRUE(runner_->readOutput(&output_));
    return output_;
  }
  // Sum of the colour steps between neighbouring pixels that all lie in
  // region: how much detail the picture shows there.
  static double detail(const host::Image& image, const std::vector<bool>& region) {
    double sum = 0.0;
    for (int y = 0; y + 1 < image.height; ++y) {
      for (int x = 0; x + 1 < image.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * image.width + x;
        if (!region[i] || !region[i + 1] || !region[i + image.width]) continue;
        for (int k = 0; k < 3; ++k) {
          sum += std::abs(image.pixel(x + 1, y)[k] - image.pixel(x, y)[k]) +
                 std::abs(image.pixel(x, y + 1)[k] - image.pixel(x, y)[k]);
        }
      }
    }
    return sum;
  }

  // Frames kSettleStepMs apart (several analyses) the settled key stays the
  // same for. Sanitizer builds analyse many times slower: there the frames
  // are further apart, so that as many analyses come between them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  static constexpr int kSettleStepMs = 200;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  static constexpr int kSettleStepMs = 200;
#else
  static constexpr int kSettleStepMs = 20;
#endif
#else
  static constexpr int kSettleStepMs = 20;
#endif
  static constexpr int kSettledFrames = 15;
  static constexpr int kMaxSettleFrames = 500;
  host::Image input_;
  KeyRegions regions_;
};

// "Invert" swaps what is kept and what "Background" and the "BG" controls
// act on: the kept side shows the input, the cut side is removed, kept whole,
// or kept half and darkened to black.
TEST_F(PersonKeyControlsTest, InvertKeysExactlyTheComplement) {
  ASSERT_GT(std::count(regions_.person.begin(), regions_.person.end(), true), 1000);
  ASSERT_GT(std::count(regions_.background.begin(), regions_.background.end(), true), 1000);
  enum class Cut { Removed, Input, HalfBlack };
  const struct {
    bool invert;
    float background, darken, desaturate;
    Cut cut;
  } cases[] = {
      {false, 0.0f, 0.5f, 0.5f, Cut::Removed}, {true, 0.0f, 0.5f, 0.5f, Cut::Removed},
      {false, 1.0f, 0.0f, 0.0f, Cut::Input},   {true, 1.0f, 0.0f, 0.0f, Cut::Input},
      {false, 0.5f, 1.0f, 0.0f, Cut::HalfBlack}, {true, 0.5f, 1.0f, 0.0f, Cut::HalfBlack},
  };
  for (const auto& c : cases) {
    set("Invert", c.invert ? 1.0f : 0.0f);
    set("Background", c.background);
    set("BG Darken", c.darken);
    set("BG Desaturate", c.desaturate);
    const host::Image& out = frame();
    const std::vector<bool>& kept = c.invert ? regions_.background : regions_.person;
    const std::vector<bool>& cut = c.invert ? regions_.person : regions_.background;
    int keptWrong = 0, cutWrong = 0;
    for (std::size_t p = 0; p < kept.size(); ++p) {
      const std::uint8_t* o = &out.pixels[p * 4];
      const std::uint8_t* in = &input_.pixels[p * 4];
      bool inputThere = true;
      for (int k = 0; k < 4; ++k) inputThere = inputThere && std::abs(o[k] - in[k]) <= 1;
      if (kept[p]) keptWrong += !inputThere;
      if (!cut[p]) continue;
      switch (c.cut) {
        case Cut::Removed: cutWrong += o[0] || o[1] || o[2] || o[3]; break;
        case Cut::Input: cutWrong += !inputThere; break;
        case Cut::HalfBlack: cutWrong += o[0] || o[1] || o[2] || std::abs(o[3] - 128) > 1; break;
      }
    }
    EXPECT_EQ(keptWrong, 0) << "invert " << c.invert << ", background " << c.background;
    EXPECT_EQ(cutWrong, 0) << "invert " << c.invert << ", background " << c.background;
  }
}

// "BG Blur" blurs the cut side only: the kept side keeps every pixel, the
// cut side (kept whole by "Background") loses most of its detail and stays
// opaque. Inverted, the person is the side that blurs.
TEST_F(PersonKeyControlsTest, BlurSmoothsTheCutSideAndLeavesTheKeptSide) {
  set("Background", 1.0f);
  set("BG Darken", 0.0f);
  set("BG Desaturate", 0.0f);
  for (const bool invert : {false, true}) {
    set("Invert", invert ? 1.0f : 0.0f);
    set("BG Blur", 0.0f);
    const double sharp = detail(frame(), invert ? regions_.person : regions_.background);
    set("BG Blur", 1.0f);
    const host::Image& out = frame();
    const std::vector<bool>& kept = invert ? regions_.background : regions_.person;
    const std::vector<bool>& cut = invert ? regions_.person : regions_.background;
    int keptChanged = 0, cutHoled = 0;
    for (std::size_t p = 0; p < kept.size(); ++p) {
      const std::uint8_t* o = &out.pixels[p * 4];
      const std::uint8_t* in = &input_.pixels[p * 4];
      if (kept[p]) {
        for (int k = 0; k < 4; ++k) keptChanged += std::abs(o[k] - in[k]) > 1;
      }
      if (cut[p]) cutHoled += o[3] != 255;
    }
    EXPECT_EQ(keptChanged, 0) << "invert " << invert;
    EXPECT_EQ(cutHoled, 0) << "invert " << invert;
    EXPECT_LT(detail(out, cut), 0.35 * sharp) << "invert " << invert;
  }
}

// The blur takes its colour from the background alone: in the band of
// background just outside the person the orange of the suit does not bleed
// in. Measured as how much redder than blue the band is on average, blurred
// against sharp (the band holds grey sky and some of the flag).
TEST_F(PersonKeyControlsTest, BlurredBackgroundTakesNoColourFromThePerson) {
  constexpr int kBand = 6;  // pixels outside the person
  std::vector<bool> band(regions_.background.size(), false);
  const int w = output_.width, h = output_.height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!regions_.background[static_cast<std::size_t>(y) * w + x]) continue;
      for (int dy = -kBand; dy <= kBand && !band[static_cast<std::size_t>(y) * w + x]; ++dy) {
        for (int dx = -kBand; dx <= kBand; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= w || v >= h || !regions_.person[static_cast<std::size_t>(v) * w + u]) continue;
          band[static_cast<std::size_t>(y) * w + x] = true;
          break;
        }
      }
    }
  }
  auto redness = [&](const host::Image& image) {
    double sum = 0.0;
    long n = 0;
    for (std::size_t p = 0; p < band.size(); ++p) {
      if (!band[p]) continue;
      sum += image.pixels[p * 4] - image.pixels[p * 4 + 2];
      ++n;
    }
    return n ? sum / static_cast<double>(n) : 0.0;
  };
  ASSERT_GT(std::count(band.begin(), band.end(), true), 500);
  set("Background", 1.0f);
  set("BG Darken", 0.0f);
  set("BG Desaturate", 0.0f);
  const double sharp = redness(frame());
  set("BG Blur", 1.0f);
  const double blurred = redness(frame());
  EXPECT_LT(blurred, sharp + 5.0);
}

// "Choke" below 0.5 pulls the edge in (the opaque person shrinks, no pixel
// becomes more opaque), above it pushes it out (the person grows, no pixel
// becomes less opaque).
TEST_F(PersonKeyControlsTest, ChokeMovesTheEdgeBothWays) {
  const host::Image neutral = output_;
  // Pixels on the person's side of the edge's middle.
  auto inside = [](const host::Image& image) {
    long n = 0;
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) n += image.pixels[i] >= 128;
    return n;
  };
  // The ends move the edge by 1.4 pixels at this size: several hundred pixels
  // cross the edge's middle, about half as many half way.
  const struct {
    float choke;
    int direction;  // -1: pulled in, +1: pushed out
    long moved;     // at least this many pixels change side
  } cases[] = {{0.0f, -1, 500}, {0.25f, -1, 250}, {0.75f, 1, 250}, {1.0f, 1, 500}};
  for (const auto& c : cases) {
    set("Choke", c.choke);
    const host::Image& out = frame();
    int wrongWay = 0;
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) {
      wrongWay += (out.pixels[i] - neutral.pixels[i]) * c.direction < 0;
    }
    EXPECT_EQ(wrongWay, 0) << "choke " << c.choke;
    EXPECT_GE((inside(out) - inside(neutral)) * c.direction, c.moved) << "choke " << c.choke;
  }
  set("Choke", 0.5f);
  EXPECT_EQ(frame().pixels, neutral.pixels);
}

// With the mask taken from the input's alpha the edge is known to the pixel:
// at 720 rows the ends of "Choke" move it by 4 mask pixels, 0.25 by half of
// that. Pixels that close to the edge inside a rectangle become transparent;
// pixels further in keep the input.
TEST_F(PersonKeyTest, ChokePullsAnAlphaEdgeInByItsReach) {
  constexpr int kW = 1280, kH = 720, kX0 = 400, kX1 = 880, kY0 = 200, kY1 = 520;
  makeInstance(kW, kH);
  host::Image input = host::makeTestCard(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) input.pixel(x, y)[3] = (x >= kX0 && x < kX1 && y >= kY0 && y < kY1) ? 255 : 0;
  }
  ASSERT_TRUE(runner_->setInput(input));
  set("Person", 2.0f);
  const struct {
    float choke;
    int clearedDepth;  // pixels inside the edge that are transparent
    int keptFrom;      // first depth inside the edge that shows the input
  } cases[] = {{0.5f, 0, 0}, {0.25f, 1, 3}, {0.0f, 3, 5}};
  for (const auto& c : cases) {
    set("Choke", c.choke);
    ASSERT_TRUE(runner_->renderFrameNoTime(true));
    ASSERT_TRUE(runner_->readOutput(&output_));
    // Along the middle row from the left edge and the middle column from the
    // top edge (top row first in the picture read back).
    for (int depth = 0; depth < 12; ++depth) {
      const std::uint8_t* fromLeft = output_.pixel(kX0 + depth, (kY0 + kY1) / 2);
      const std::uint8_t* fromTop = output_.pixel((kX0 + kX1) / 2, kH - kY1 + depth);
      for (const std::uint8_t* p : {fromLeft, fromTop}) {
        if (depth < c.clearedDepth) {
          EXPECT_EQ(p[3], 0) << "choke " << c.choke << ", depth " << depth;
        }
        if (depth >= c.keptFrom) {
          EXPECT_EQ(p[3], 255) << "choke " << c.choke << ", depth " << depth;
        }
      }
    }
  }
}

// With the analysis running, "Mix" 0 is still the plain copy, byte for byte.
TEST_F(PersonKeyTest, MixZeroIsTheBypassCopy) {
  makeInstance(256, 256);
  const host::Image input = demo();
  host::UploadOptions raw;
  raw.premultiply = false;
  ASSERT_TRUE(runner_->setInput(input, raw));
  ASSERT_TRUE(renderUntil(keyed));
  set("Mix", 0.0f);
  ASSERT_TRUE(runner_->renderFrameNoTime(true));
  ASSERT_TRUE(runner_->readOutput(&output_));
  EXPECT_EQ(output_.pixels, input.pixels);
}

TEST_F(PersonKeyTest, WholeFrameKeepsTheWholePicture) {
  makeInstance(256, 256);
  const host::Image input = demo();
  ASSERT_TRUE(runner_->setInput(input));
  set("Person", 3.0f);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(runner_->renderFrameNoTime(true));
  ASSERT_TRUE(runner_->readOutput(&output_));
  int worst = 0;
  for (std::size_t i = 0; i < input.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(int(output_.pixels[i]) - int(input.pixels[i])));
  }
  EXPECT_LE(worst, 1);
}

TEST_F(PersonKeyTest, InputAlphaKeysExactlyTheHole) {
  makeInstance(64, 64);
  host::Image input = host::makeTestCard(64, 64);
  for (int y = 16; y < 40; ++y) {
    for (int x = 8; x < 48; ++x) input.pixel(x, y)[3] = 0;
  }
  ASSERT_TRUE(runner_->setInput(input));
  set("Person", 2.0f);
  ASSERT_TRUE(runner_->renderFrameNoTime(true));
  ASSERT_TRUE(runner_->readOutput(&output_));
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool hole = y >= 16 && y < 40 && x >= 8 && x < 48;
      const std::uint8_t* out = output_.pixel(x, y);
      const std::uint8_t* in = input.pixel(x, y);
      if (hole) {
        EXPECT_EQ(out[3], 0) << x << "," << y;
      } else {
        EXPECT_EQ(out[3], 255) << x << "," << y;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], in[k], 1) << x << "," << y;
      }
    }
  }
}

TEST_F(PersonKeyTest, SurvivesGlReinitialisationWithItsWorkerRunning) {
  makeInstance(256, 256);
  ASSERT_TRUE(runner_->setInput(demo()));
  ASSERT_TRUE(renderUntil(keyed));
  // Code 19 then 18 again: the worker is stopped and a new one started.
  for (int round = 0; round < 2; ++round) {
    makeInstance(256, 256);
    ASSERT_TRUE(runner_->setInput(demo()));
    ASSERT_TRUE(renderUntil(keyed)) << "round " << round;
  }
  EXPECT_TRUE(host::logMessages().empty()) << host::logMessages().front();
}

// The plugin is unloaded right after frames were handed to its worker: the
// destructor joins the worker, and the pinned module keeps the code mapped.
TEST_F(PersonKeyTest, UnloadsWhileItsWorkerIsBusy) {
  for (int round = 0; round < 3; ++round) {
    makeInstance(256, 256);
    ASSERT_TRUE(runner_->setInput(demo()));
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(runner_->renderFrameNoTime(true));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner_.reset();
    instance_.reset();
    plugin_.reset();
    plugin_ = load(personKeyPluginPath());
    ASSERT_NE(plugin_, nullptr);
  }
}

}  // namespace
}  // namespace fx::test
