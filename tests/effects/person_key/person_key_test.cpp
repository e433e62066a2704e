// The Person Key plugin as a host sees it, through the host library: its
// identity and controls, and pictures rendered with the real analysis (frames
// paced in real time, as the plugin keeps its own clock, until results have
// arrived), and its life around a running worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/ffgl_host.h"
#include "tests/plugin/host_fixture.h"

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
  // each frame); false when it never did within the frames.
  template <typename Done>
  bool renderUntil(Done done, int maxFrames = 600) {
    for (int i = 0; i < maxFrames; ++i) {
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

// The key as it was drawn before "BG Blur", "Invert" and "Choke" existed,
// stored from that code: at their defaults the new controls add nothing, not
// even a rounding step. A kept, darkened background and the glow show every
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
