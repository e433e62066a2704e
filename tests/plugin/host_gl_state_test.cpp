// The frame driver's contract with the host's GL state, on the shipped
// plugin: whatever state a careless host leaves set when it creates an
// instance or calls for a frame, the picture is byte for byte the one drawn in
// a clean context, and afterwards the state is as the contract says (default
// form, or the host's own setting) with no GL error pending.
#include <cctype>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gl/gl.h"
#include "host/leftover_gl_state.h"
#include "tests/plugin/host_fixture.h"

namespace fx::test {
namespace {

using host::LeftoverGlState;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// The plugins held to the contract, each with the settings that make its
// pictures independent of the time between frames, so that a clean run and a
// run under leftover state compare byte for byte. Another plugin is one line.
struct PluginUnderTest {
  const char* name;
  const char* (*path)();
  std::vector<std::pair<const char*, float>> timeless;
};
const PluginUnderTest kPlugins[] = {
    {"Cctv", cctvPluginPath, {{"Noise", 0.0f}, {"Raster", 0.0f}, {"Ghosting", 0.0f}}},
    // The key's mask from the input's alpha (no result of the worker to wait
    // for), with every extra pass: the choke, the background's blur, the glow.
    {"PersonKey", personKeyPluginPath,
     {{"Person", 2.0f}, {"Outline", 0.5f}, {"BG Blur", 0.5f}, {"Choke", 0.3f}, {"Background", 0.6f}}},
    {"PersonKeyInverted", personKeyPluginPath,
     {{"Person", 2.0f}, {"Invert", 1.0f}, {"BG Blur", 1.0f}, {"Choke", 0.8f}, {"Background", 0.6f}}},
};
constexpr size_t kPluginCount = sizeof(kPlugins) / sizeof(kPlugins[0]);

// What one run through the script gives: the pictures of its frames and every
// breach of the contract, named with the call after which it was seen.
struct Playback {
  std::vector<host::Image> frames;
  std::vector<std::string> breaches;
};

class HostGlStateTest : public HostTest {
 protected:
  void loadPlugin(const PluginUnderTest& p) {
    under_ = &p;
    plugin_ = load(p.path());
    ASSERT_NE(plugin_, nullptr);
  }
  void TearDown() override {
    plugin_.reset();
    HostTest::TearDown();
  }

  static void leave(const std::vector<const LeftoverGlState*>& states) {
    for (const LeftoverGlState* s : states) s->leave();
  }
  static void clear(const std::vector<const LeftoverGlState*>& states) {
    for (const LeftoverGlState* s : states) s->clear();
  }

  // Every state handed back as agreed, the FFGL entry state in place, the
  // host's framebuffer bound (framebuffer 0: not checked) and no GL error.
  static void checkHandBack(const std::vector<const LeftoverGlState*>& states, uint32_t framebuffer,
                            const char* call, Playback* run) {
    for (const LeftoverGlState* s : states) {
      if (!host::handedBackAsAgreed(*s)) run->breaches.push_back(std::string(s->name) + " after " + call);
    }
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    const std::string differences =
        host::describeGlStateDifferences(framebuffer != 0 ? framebuffer : static_cast<uint32_t>(bound));
    if (!differences.empty()) run->breaches.push_back(differences + "after " + call);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) run->breaches.push_back("GL error " + std::to_string(error) + " after " + call);
  }

  // Creates an instance and draws four frames (the first effect frame, which
  // makes the camera targets; a steady effect frame; a bypass frame; the
  // effect frame after it, which resets the camera), with `states` left set
  // before every call, at the plugin's time-independent settings.
  Playback drive(const std::vector<const LeftoverGlState*>& states, uint32_t colourFormat) {
    Playback run;
    host::OutputTarget hostOutput;  // the host's own framebuffer during creation
    hostOutput.setFormat(colourFormat, true);
    EXPECT_TRUE(hostOutput.ensure(kWidth, kHeight));
    hostOutput.clear();
    leave(states);
    std::string error;
    auto instance = host::Instance::create(*plugin_, kWidth, kHeight, &error);
    checkHandBack(states, 0, "instantiate", &run);
    clear(states);
    if (!instance) {
      ADD_FAILURE() << error;
      return run;
    }
    for (const auto& [name, value] : under_->timeless) EXPECT_TRUE(instance->setParam(name, value));

    host::FrameRunner runner(*instance);
    runner.output().setFormat(colourFormat, true);
    runner.setClearBeforeFrame(false);
    EXPECT_TRUE(runner.setInput(host::makeTestCard(kWidth, kHeight)));
    const float mixes[] = {1.0f, 0.7f, 0.0f, 1.0f};
    const char* calls[] = {"first effect frame", "steady effect frame", "bypass frame", "effect frame after bypass"};
    for (int f = 0; f < 4; ++f) {
      EXPECT_TRUE(instance->setParam("Mix", mixes[f]));
      EXPECT_TRUE(runner.output().ensure(kWidth, kHeight));
      runner.output().clear();
      leave(states);
      const bool drawn = runner.renderFrameNoTime(true);
      checkHandBack(states, runner.output().framebuffer(), calls[f], &run);
      clear(states);
      if (!drawn) run.breaches.push_back(std::string("refused the ") + calls[f]);
      host::Image picture;
      EXPECT_TRUE(runner.readOutput(&picture));
      run.frames.push_back(std::move(picture));
    }
    return run;
  }

  static void expectSamePictures(const Playback& run, const Playback& clean) {
    ASSERT_EQ(run.frames.size(), clean.frames.size());
    for (size_t f = 0; f < run.frames.size(); ++f) {
      const std::vector<uint8_t>& a = run.frames[f].pixels;
      const std::vector<uint8_t>& b = clean.frames[f].pixels;
      ASSERT_EQ(a.size(), b.size());
      size_t differing = 0;
      for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
      EXPECT_EQ(differing, 0u) << "bytes differing from the clean picture in frame " << f;
    }
  }

  const PluginUnderTest* under_ = nullptr;
  std::unique_ptr<host::Plugin> plugin_;
};

// (plugin, leftover state); a state index past the table leaves every state.
class EachLeftoverState : public HostGlStateTest,
                          public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(EachLeftoverState, PictureAsInACleanContextAndStateHandedBack) {
  loadPlugin(kPlugins[std::get<0>(GetParam())]);
  const size_t index = std::get<1>(GetParam());
  if (index == host::kLeftoverGlStateCount) {
    std::vector<const LeftoverGlState*> all;
    for (size_t i = 0; i < host::kLeftoverGlStateCount; ++i) all.push_back(&host::kLeftoverGlStates[i]);
    const Playback clean = drive({}, GL_SRGB8_ALPHA8);
    ASSERT_TRUE(clean.breaches.empty()) << clean.breaches.front();
    const Playback run = drive(all, GL_SRGB8_ALPHA8);
    for (const std::string& b : run.breaches) ADD_FAILURE() << b;
    expectSamePictures(run, clean);
    return;
  }
  const LeftoverGlState& state = host::kLeftoverGlStates[index];
  const uint32_t format = state.colourFormat != 0 ? state.colourFormat : GL_RGBA8;
  const Playback clean = drive({}, format);
  ASSERT_TRUE(clean.breaches.empty()) << clean.breaches.front();
  const Playback run = drive({&state}, format);
  for (const std::string& b : run.breaches) ADD_FAILURE() << b;
  expectSamePictures(run, clean);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
  const size_t index = std::get<1>(info.param);
  std::string name = std::string(kPlugins[std::get<0>(info.param)].name) + "_";
  const char* state = index < host::kLeftoverGlStateCount ? host::kLeftoverGlStates[index].name : "every state at once";
  for (const char* c = state; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Host, EachLeftoverState,
                         ::testing::Combine(::testing::Range<size_t>(0, kPluginCount),
                                            ::testing::Range<size_t>(0, host::kLeftoverGlStateCount + 1)),
                         caseName);

// The table plays what it says: each state, left in a context where nothing
// else is set, changes what a plain draw of the host's own puts in its
// framebuffer, or is a setting the host keeps (so its survival is checked).
TEST_F(HostGlStateTest, EveryLeftoverStateIsInPlaceOnceLeft) {
  host::OutputTarget target;
  for (size_t i = 0; i < host::kLeftoverGlStateCount; ++i) {
    const LeftoverGlState& s = host::kLeftoverGlStates[i];
    target.setFormat(s.colourFormat != 0 ? s.colourFormat : GL_RGBA8, true);
    ASSERT_TRUE(target.ensure(8, 8));
    target.clear();
    EXPECT_TRUE(s.isDefault()) << s.name;
    s.leave();
    EXPECT_TRUE(s.isLeft()) << s.name;
    EXPECT_FALSE(s.isDefault()) << s.name;
    s.clear();
    EXPECT_TRUE(s.isDefault()) << s.name;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace fx::test
