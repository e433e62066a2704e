// Extreme frames on the shipped plugin: outputs of one pixel, of a few
// pixels, one pixel wide or high, 8192x8192 where the renderer allows, and
// input textures larger or smaller than the picture they claim to hold.
// Every call ends in a clear failure (the failure value, the host's
// framebuffer untouched) or a correct frame, with no GL error pending and the
// host's GL state handed back.
//
// A correct frame, for an opaque input picture:
// - bypass ("Mix" 0): covers the frame (every pixel opaque); where the output
//   has the picture's size, the bytes are the picture's exactly;
// - effect ("Mix" 1): drawn into a half-float framebuffer, every channel is
//   finite and within 0..1 and every pixel is opaque (alpha exactly 1);
// - a texture larger than the picture gives the same bytes as an exact-size
//   texture, and a record claiming a picture larger than its texture gives
//   the same bytes as the honest record (the whole texture is the picture).
// A fresh instance per frame: a first frame is at time 0, so equal inputs give
// equal pictures.
#include <cmath>
#include <string>
#include <vector>

#include "gl/gl.h"
#include "tests/plugin/host_fixture.h"

namespace fx::test {
namespace {

enum class TextureForm {
  Larger,   // the next powers of two above the picture (maxU, maxV < 1)
  Exact,    // the picture's size
  Smaller,  // the record claims twice the texture's size (maxU = maxV = 2)
};

struct ExtremeCase {
  const char* name;
  uint32_t outWidth, outHeight;
  int pictureWidth, pictureHeight;
  TextureForm form;
};

const ExtremeCase kCases[] = {
    {"OnePixel", 1, 1, 1, 1, TextureForm::Larger},
    {"ThreeBySeven", 3, 7, 3, 7, TextureForm::Larger},
    {"OneBy4000", 1, 4000, 1, 4000, TextureForm::Larger},
    {"4000ByOne", 4000, 1, 4000, 1, TextureForm::Larger},
    {"Size8192", 8192, 8192, 64, 48, TextureForm::Larger},
    {"TextureLargerThanPicture", 64, 48, 64, 48, TextureForm::Larger},
    {"TextureExact", 64, 48, 64, 48, TextureForm::Exact},
    {"TextureSmallerThanPicture", 64, 48, 32, 24, TextureForm::Smaller},
    {"TinyPictureLargeOutput", 160, 90, 7, 5, TextureForm::Larger},
};

struct Drawn {
  bool drawn = false;
  std::vector<uint8_t> bytes;   // RGBA8 framebuffer (bypass)
  std::vector<float> floats;    // half-float framebuffer (effect)
};

class ExtremeFrameTest : public HostTest, public ::testing::WithParamInterface<ExtremeCase> {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    plugin_ = load(cctvPluginPath());
    ASSERT_NE(plugin_, nullptr);
  }
  void TearDown() override {
    plugin_.reset();
    HostTest::TearDown();
  }

  static bool rendererAllows(uint32_t w, uint32_t h) {
    GLint maxTexture = 0, maxRenderbuffer = 0, maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    const uint32_t limit = static_cast<uint32_t>(
        std::min({maxTexture, maxRenderbuffer, maxViewport[0], maxViewport[1]}));
    return w <= limit && h <= limit;
  }

  // One first frame of a fresh instance at the case's output size, with the
  // record as the form says (`honest` undoes the smaller form's claim).
  Drawn draw(const ExtremeCase& c, float mix, uint32_t colourFormat, bool honest = false) {
    Drawn result;
    std::string error;
    auto instance = host::Instance::create(*plugin_, c.outWidth, c.outHeight, &error);
    if (!instance) {
      ADD_FAILURE() << "instance refused: " << error;
      return result;
    }
    EXPECT_TRUE(instance->setParam("Mix", mix));

    host::InputTexture input;
    host::UploadOptions options;
    options.exactSize = c.form != TextureForm::Larger;
    options.premultiply = false;  // opaque: the bytes are the picture's
    EXPECT_TRUE(input.upload(host::makeTestCard(c.pictureWidth, c.pictureHeight), options));
    host::TextureRecord texture = input.record();
    if (c.form == TextureForm::Smaller && !honest) {
      texture.width *= 2;
      texture.height *= 2;
    }
    host::TextureRecord* inputs[1] = {&texture};

    host::OutputTarget output;
    output.setFormat(colourFormat, false);
    EXPECT_TRUE(output.ensure(c.outWidth, c.outHeight));
    // A colour no opaque frame has: a pixel the plugin did not write keeps it.
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
    const GLfloat untouched[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, untouched);
    glViewport(0, 0, static_cast<GLsizei>(c.outWidth), static_cast<GLsizei>(c.outHeight));
    const host::ProcessRecord record{1, inputs, output.framebuffer()};
    result.drawn = instance->process(record);
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL error left pending";
    EXPECT_EQ(host::describeGlStateDifferences(output.framebuffer()), "");

    if (colourFormat == GL_RGBA8) {
      host::Image picture;
      EXPECT_TRUE(output.read(&picture, false));
      result.bytes = std::move(picture.pixels);
    } else {
      EXPECT_TRUE(output.readFloats(&result.floats));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return result;
  }

  // A refused frame must leave the host's framebuffer as it was.
  static void expectUntouched(const Drawn& d) {
    size_t written = 0;
    for (size_t i = 0; i < d.bytes.size(); i += 4) {
      written += !(d.bytes[i] == 255 && d.bytes[i + 1] == 0 && d.bytes[i + 2] == 255 && d.bytes[i + 3] == 0);
    }
    for (size_t i = 0; i < d.floats.size(); i += 4) {
      written += !(d.floats[i] == 1.0f && d.floats[i + 1] == 0.0f && d.floats[i + 2] == 1.0f && d.floats[i + 3] == 0.0f);
    }
    EXPECT_EQ(written, 0u) << "pixels written by a refused frame";
  }

  std::unique_ptr<host::Plugin> plugin_;
};

TEST_P(ExtremeFrameTest, BypassIsRefusedOrCopiesThePicture) {
  const ExtremeCase& c = GetParam();
  if (!rendererAllows(c.outWidth, c.outHeight)) GTEST_SKIP() << "beyond this renderer's limits";
  const Drawn d = draw(c, 0.0f, GL_RGBA8);
  if (!d.drawn) return expectUntouched(d);

  size_t notOpaque = 0;
  for (size_t i = 3; i < d.bytes.size(); i += 4) notOpaque += d.bytes[i] != 255;
  EXPECT_EQ(notOpaque, 0u) << "pixels the copy left uncovered";

  if (c.form == TextureForm::Smaller) {
    const Drawn honest = draw(c, 0.0f, GL_RGBA8, true);
    EXPECT_TRUE(honest.bytes == d.bytes) << "not the whole texture as the picture";
  } else if (static_cast<int>(c.outWidth) == c.pictureWidth && static_cast<int>(c.outHeight) == c.pictureHeight) {
    host::Image picture = host::makeTestCard(c.pictureWidth, c.pictureHeight);
    std::vector<uint8_t> row(static_cast<size_t>(c.pictureWidth) * 4);
    host::flipRows(picture.pixels.data(), picture.width, picture.height, row.data());  // GL rows
    size_t differing = 0;
    for (size_t i = 0; i < d.bytes.size(); ++i) differing += d.bytes[i] != picture.pixels[i];
    EXPECT_EQ(differing, 0u) << "bytes differing from the picture";
  }
}

TEST_P(ExtremeFrameTest, EffectIsRefusedOrFiniteOpaqueAndIndependentOfTheTexture) {
  const ExtremeCase& c = GetParam();
  if (!rendererAllows(c.outWidth, c.outHeight)) GTEST_SKIP() << "beyond this renderer's limits";
  // Half floats would need 512 MB at 8192x8192; bytes cannot be out of range.
  const bool big = static_cast<uint64_t>(c.outWidth) * c.outHeight > (uint64_t{1} << 24);
  const uint32_t format = big ? GL_RGBA8 : GL_RGBA16F;
  const Drawn d = draw(c, 1.0f, format);
  if (!d.drawn) return expectUntouched(d);

  size_t bad = 0;
  for (size_t i = 0; i < d.floats.size(); ++i) {
    const float v = d.floats[i];
    bad += !std::isfinite(v) || v < 0.0f || v > 1.0f || (i % 4 == 3 && v != 1.0f);
  }
  for (size_t i = 3; i < d.bytes.size(); i += 4) bad += d.bytes[i] != 255;
  EXPECT_EQ(bad, 0u) << "channels not finite, outside 0..1, or pixels not opaque";

  if (c.form == TextureForm::Larger && static_cast<int>(c.outWidth) == c.pictureWidth &&
      static_cast<int>(c.outHeight) == c.pictureHeight && !big) {
    ExtremeCase exact = c;
    exact.form = TextureForm::Exact;
    const Drawn reference = draw(exact, 1.0f, format);
    EXPECT_TRUE(reference.floats == d.floats) << "the unused part of the texture shows";
  }
  if (c.form == TextureForm::Smaller) {
    const Drawn honest = draw(c, 1.0f, format, true);
    EXPECT_TRUE(honest.floats == d.floats) << "not the whole texture as the picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, ExtremeFrameTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExtremeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fx::test
