// The Person Key on extreme frames, with its analysis running: outputs of one
// pixel, a few pixels, one pixel wide or high, 8192x8192 where the renderer
// allows, and input textures larger or smaller than the picture they claim.
// With every pass of the key drawn, every call ends in a clear failure (the
// host's framebuffer untouched) or a correct frame, with no GL error pending
// and the host's GL state handed back.
//
// A correct frame of a key: every pixel validly premultiplied (no colour
// above its alpha), finite; in "Whole Frame" (nothing cut) an opaque picture
// stays opaque everywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl.h"
#include "host/ffgl_host.h"
#include "tests/plugin/host_fixture.h"

namespace fx::test {
namespace {

struct KeyCase {
  const char* name;
  uint32_t outWidth, outHeight;
  int pictureWidth, pictureHeight;
  bool claimsTwice;  // an exact-size texture whose record claims twice its size (maxU = maxV = 2)
};

const KeyCase kCases[] = {
    {"OnePixel", 1, 1, 1, 1, false},
    {"ThreeBySeven", 3, 7, 3, 7, false},
    {"OneBy4000", 1, 4000, 1, 4000, false},
    {"4000ByOne", 4000, 1, 4000, 1, false},
    {"Size8192", 8192, 8192, 64, 48, false},
    {"TextureSmallerThanPicture", 64, 48, 32, 24, true},
    {"TinyPictureLargeOutput", 160, 90, 7, 5, false},
};

// The controls, so that every pass of the key runs at these sizes: the choke
// (pulling in, or pushing out), the background's blur and the glow. Inverted,
// "Background" 1 keeps the cut side whole, so "Whole Frame" stays opaque.
struct Controls {
  const char* name;
  float invert, choke, blur, background;
};

const Controls kControls[] = {
    {"PulledIn", 0.0f, 0.2f, 0.7f, 0.5f},
    {"InvertedPushedOut", 1.0f, 0.9f, 1.0f, 1.0f},
};

class PersonKeyExtremeFrames : public HostTest,
                               public ::testing::WithParamInterface<std::tuple<KeyCase, float, Controls>> {
 protected:
  static bool rendererAllows(uint32_t w, uint32_t h) {
    GLint maxTexture = 0, maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    const auto limit = static_cast<uint32_t>(std::min({maxTexture, maxViewport[0], maxViewport[1]}));
    return w <= limit && h <= limit;
  }
};

TEST_P(PersonKeyExtremeFrames, RefusedOrAValidKey) {
  const KeyCase& c = std::get<0>(GetParam());
  const float person = std::get<1>(GetParam());
  if (!rendererAllows(c.outWidth, c.outHeight)) GTEST_SKIP() << "beyond this renderer's limits";
  auto plugin = load(personKeyPluginPath());
  ASSERT_NE(plugin, nullptr);
  std::string error;
  auto instance = host::Instance::create(*plugin, c.outWidth, c.outHeight, &error);
  ASSERT_NE(instance, nullptr) << error;
  ASSERT_TRUE(instance->setParam("Person", person));
  ASSERT_TRUE(instance->setParam("Outline", 0.5f));
  const Controls& controls = std::get<2>(GetParam());
  ASSERT_TRUE(instance->setParam("Invert", controls.invert));
  ASSERT_TRUE(instance->setParam("Choke", controls.choke));
  ASSERT_TRUE(instance->setParam("BG Blur", controls.blur));
  ASSERT_TRUE(instance->setParam("Background", controls.background));

  host::InputTexture input;
  host::UploadOptions options;
  options.exactSize = c.claimsTwice;  // otherwise inside a larger texture (maxU, maxV < 1)
  ASSERT_TRUE(input.upload(host::makeTestCard(c.pictureWidth, c.pictureHeight), options));
  host::TextureRecord texture = input.record();
  if (c.claimsTwice) {
    texture.width *= 2;
    texture.height *= 2;
  }
  host::TextureRecord* inputs[1] = {&texture};
  host::OutputTarget output;
  ASSERT_TRUE(output.ensure(c.outWidth, c.outHeight));

  // Several frames in real time: captures, hand-overs and take-overs happen
  // at these sizes too (fewer at 8192x8192, where a frame takes seconds on a
  // software renderer).
  const int frames = static_cast<uint64_t>(c.outWidth) * c.outHeight > (uint64_t{1} << 24) ? 3 : 12;
  for (int frame = 0; frame < frames; ++frame) {
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
    const GLfloat untouched[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, untouched);
    glViewport(0, 0, static_cast<GLsizei>(c.outWidth), static_cast<GLsizei>(c.outHeight));
    const host::ProcessRecord record{1, inputs, output.framebuffer()};
    const bool drawn = instance->process(record);
    glFinish();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frame;
    ASSERT_EQ(host::describeGlStateDifferences(output.framebuffer()), "") << "frame " << frame;
    host::Image picture;
    ASSERT_TRUE(output.read(&picture, false));
    size_t bad = 0;
    for (size_t i = 0; i < picture.pixels.size(); i += 4) {
      const uint8_t* p = &picture.pixels[i];
      if (!drawn) {
        bad += !(p[0] == 255 && p[1] == 0 && p[2] == 255 && p[3] == 0);  // a refused frame writes nothing
      } else if (person == 3.0f) {
        bad += p[3] != 255;  // "Whole Frame": the opaque picture stays opaque
      } else {
        bad += p[0] > p[3] || p[1] > p[3] || p[2] > p[3];
      }
    }
    ASSERT_EQ(bad, 0u) << "frame " << frame << (drawn ? " drawn" : " refused");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, PersonKeyExtremeFrames,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(1.0f, 3.0f),
                                            ::testing::ValuesIn(kControls)),
                         [](const ::testing::TestParamInfo<std::tuple<KeyCase, float, Controls>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == 3.0f ? "_WholeFrame_" : "_AiPerson_") +
                                  std::get<2>(info.param).name;
                         });

}  // namespace
}  // namespace fx::test
