// Textures on real GL: size clamps, uploads with derived layouts, filters,
// the active unit's binding, failure and release.
#include "gl/texture.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using test::GlTest;

GLint texParameter(GLuint texture, GLenum name) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

// Level 0 read back in the given client layout, tightly packed.
std::vector<std::uint8_t> readTexture(GLuint texture, GLenum format, GLenum type, std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, type, data.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return data;
}

struct SizeCase {
  int width, height, expectedWidth, expectedHeight;
};

class TextureSizeTest : public GlTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TextureSizeTest, SizesBelowOneBecomeOne) {
  const SizeCase& c = GetParam();
  Texture texture;
  ASSERT_TRUE(texture.allocate({c.width, c.height, GL_RGBA8}));
  EXPECT_EQ(texture.width, c.expectedWidth);
  EXPECT_EQ(texture.height, c.expectedHeight);
  EXPECT_EQ(texture.format, static_cast<GLenum>(GL_RGBA8));
  GLint w = 0, h = 0;
  glBindTexture(GL_TEXTURE_2D, texture.id);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(w, c.expectedWidth);
  EXPECT_EQ(h, c.expectedHeight);
  texture.release();
}

INSTANTIATE_TEST_SUITE_P(Sizes, TextureSizeTest,
                         ::testing::Values(SizeCase{3, 2, 3, 2}, SizeCase{0, 5, 1, 5},
                                           SizeCase{4, -7, 4, 1}, SizeCase{-1, 0, 1, 1}));

// What goes in comes out: if the upload layout derived from the internal
// format were wrong, the bytes read back in the right layout would differ.
// Odd row lengths catch a missing unpack alignment of 1.
struct UploadCase {
  const char* label;
  GLenum internalFormat;
  GLenum format, type;  // the layout the data is written in
  int width, height;
  std::size_t bytesPerPixel;
};
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.label; }

class TextureUploadTest : public GlTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(TextureUploadTest, DerivedLayoutRoundTrips) {
  const UploadCase& c = GetParam();
  const std::size_t bytes = c.bytesPerPixel * c.width * c.height;
  std::vector<std::uint8_t> pixels(bytes);
  if (c.type == GL_FLOAT) {
    std::vector<float> values(bytes / 4);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.125f * static_cast<float>(i) - 1.0f;
    std::memcpy(pixels.data(), values.data(), bytes);
  } else if (c.type == GL_HALF_FLOAT) {
    // Half floats 0.5, 0.75, 1.0, 1.5, ... (exact in half precision)
    const std::uint16_t halves[] = {0x3800, 0x3A00, 0x3C00, 0x3E00, 0x4000, 0x4100, 0x4200, 0x4300};
    for (std::size_t i = 0; i < bytes / 2; ++i) std::memcpy(&pixels[2 * i], &halves[i % 8], 2);
  } else {
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<std::uint8_t>(17 + 29 * i);
  }

  Texture texture;
  ASSERT_TRUE(texture.allocate({c.width, c.height, c.internalFormat, Filter::Nearest}, pixels.data()));
  EXPECT_EQ(readTexture(texture.id, c.format, c.type, bytes), pixels);
  EXPECT_EQ(texture.format, c.internalFormat);
  texture.release();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TextureUploadTest,
    ::testing::Values(UploadCase{"R8", GL_R8, GL_RED, GL_UNSIGNED_BYTE, 3, 3, 1},
                      UploadCase{"RG8", GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 3, 2, 2},
                      UploadCase{"R16F", GL_R16F, GL_RED, GL_HALF_FLOAT, 3, 2, 2},
                      UploadCase{"R32F", GL_R32F, GL_RED, GL_FLOAT, 3, 2, 4},
                      UploadCase{"RG16F", GL_RG16F, GL_RG, GL_HALF_FLOAT, 3, 2, 4},
                      UploadCase{"RGBA16F", GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 3, 2, 8},
                      UploadCase{"RGBA8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 3, 2, 4}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.label); });

TEST_F(GlTest, TextureUploadLayoutGivenByCallerReplacesDerivedOne) {
  const std::uint8_t bgra[4] = {10, 20, 30, 40};  // blue, green, red, alpha
  Texture texture;
  ASSERT_TRUE(texture.allocate({1, 1, GL_RGBA8, Filter::Nearest}, bgra, GL_BGRA, 0));
  const std::vector<std::uint8_t> rgba = readTexture(texture.id, GL_RGBA, GL_UNSIGNED_BYTE, 4);
  EXPECT_EQ(rgba, (std::vector<std::uint8_t>{30, 20, 10, 40}));
  texture.release();
}

TEST_F(GlTest, TextureFilterAndWrapFollowTheDescription) {
  struct Case {
    Filter filter;
    Wrap wrap;
    GLint glFilter, glWrap;
  };
  const Case cases[] = {{Filter::Linear, Wrap::ClampToEdge, GL_LINEAR, GL_CLAMP_TO_EDGE},
                        {Filter::Nearest, Wrap::Repeat, GL_NEAREST, GL_REPEAT}};
  for (const Case& c : cases) {
    Texture texture;
    ASSERT_TRUE(texture.allocate({2, 2, GL_RGBA8, c.filter, c.wrap}));
    EXPECT_EQ(texParameter(texture.id, GL_TEXTURE_MIN_FILTER), c.glFilter);
    EXPECT_EQ(texParameter(texture.id, GL_TEXTURE_MAG_FILTER), c.glFilter);
    EXPECT_EQ(texParameter(texture.id, GL_TEXTURE_WRAP_S), c.glWrap);
    EXPECT_EQ(texParameter(texture.id, GL_TEXTURE_WRAP_T), c.glWrap);
    texture.release();
  }
}

TEST_F(GlTest, TextureAllocateLeavesTheActiveUnitEmptyAndOthersAlone) {
  Texture other;
  ASSERT_TRUE(other.allocate({1, 1, GL_RGBA8}));
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, other.id);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, other.id);

  Texture texture;
  ASSERT_TRUE(texture.allocate({2, 2, GL_RGBA8}));
  GLint active = 0, bound = -1;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(active, GL_TEXTURE3);
  EXPECT_EQ(bound, 0);
  glActiveTexture(GL_TEXTURE2);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, static_cast<GLint>(other.id));

  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);

  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  texture.release();
  other.release();
}

// A host may leave a pixel-unpack buffer bound; the pixel pointer is still
// client memory, and the host's binding is still there afterwards.
TEST_F(GlTest, TextureUploadIgnoresABoundUnpackBuffer) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  const std::uint8_t junk[4] = {1, 1, 1, 1};
  glBufferData(GL_PIXEL_UNPACK_BUFFER, sizeof junk, junk, GL_STATIC_DRAW);

  const std::uint8_t white = 255;
  Texture texture;
  ASSERT_TRUE(texture.allocate({1, 1, GL_R8}, &white));
  GLint bound = 0;
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, static_cast<GLint>(buffer));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  EXPECT_EQ(readTexture(texture.id, GL_RED, GL_UNSIGNED_BYTE, 1), std::vector<std::uint8_t>{255});
  texture.release();
  glDeleteBuffers(1, &buffer);
}

// Without pixels a bound unpack buffer would be read from its offset 0:
// with a buffer smaller than the texture GL refused the level, and the frame
// driver's camera targets were not made on such a host.
TEST_F(GlTest, TextureWithoutPixelsIgnoresABoundUnpackBuffer) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);

  Texture texture;
  EXPECT_TRUE(texture.allocate({8, 8, GL_RGBA8}));
  EXPECT_EQ(texture.width, 8);
  GLint bound = 0;
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, static_cast<GLint>(buffer));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  texture.release();
  glDeleteBuffers(1, &buffer);
}

// Hosts that upload RGB rows of any width set an unpack alignment of 1 once
// and keep it; an allocation must not turn it back to 4.
TEST_F(GlTest, TextureAllocateKeepsTheHostsUnpackAlignment) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const std::uint8_t rgb[3 * 3 * 2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  Texture texture;
  ASSERT_TRUE(texture.allocate({3, 2, GL_RGBA8, Filter::Nearest}, rgb, GL_RGB, GL_UNSIGNED_BYTE));
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 1);
  // The upload itself is tightly packed either way: the second row starts at byte 9.
  const std::vector<std::uint8_t> texels = readTexture(texture.id, GL_RGB, GL_UNSIGNED_BYTE, sizeof rgb);
  EXPECT_EQ(texels, std::vector<std::uint8_t>(rgb, rgb + sizeof rgb));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  texture.release();
}

// Sides beyond GL's limit are refused without asking the driver: found by the
// plugMain fuzzer, where a host viewport of 2^31 - 1 pixels made a camera
// target that wide and Mesa's llvmpipe smashed its stack on it.
TEST_F(GlTest, TextureBeyondTheSizeLimitIsRefusedWithoutAGlCall) {
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  const int sides[][2] = {{maxSide + 1, 1}, {1, maxSide + 1}, {1 << 28, 8}, {2147483647, 8}, {8, 2147483647}};
  for (const auto& side : sides) {
    SCOPED_TRACE(std::to_string(side[0]) + "x" + std::to_string(side[1]));
    Texture texture;
    EXPECT_FALSE(texture.allocate({side[0], side[1], GL_RGBA8}));
    EXPECT_EQ(texture.id, 0u);
    EXPECT_EQ(texture.width, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  Texture atTheLimit;
  EXPECT_TRUE(atTheLimit.allocate({maxSide, 1, GL_R8, Filter::Nearest}));
  atTheLimit.release();
}

TEST_F(GlTest, TextureAllocateIgnoresErrorsRaisedBeforeIt) {
  glEnable(0x7FFF);  // not a capability: GL_INVALID_ENUM is now pending
  Texture texture;
  EXPECT_TRUE(texture.allocate({2, 2, GL_RGBA8}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  texture.release();
}

TEST_F(GlTest, RejectedTextureFailsAndKeepsItsNameForRelease) {
  Texture texture;
  // Not an internal format at all: GL refuses the level.
  EXPECT_FALSE(texture.allocate({2, 2, 0x1234}));
  const GLuint name = texture.id;
  EXPECT_NE(name, 0u);
  EXPECT_TRUE(glIsTexture(name));
  texture.release();
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_TRUE(messages().empty());
}

TEST_F(GlTest, TextureReleaseDeletesAndZeroesEverything) {
  Texture texture;
  ASSERT_TRUE(texture.allocate({2, 3, GL_R8}));
  const GLuint name = texture.id;
  ASSERT_TRUE(texture.allocate({4, 4, GL_RGBA8}));  // reallocating frees the first
  EXPECT_FALSE(glIsTexture(name) && name != texture.id);
  texture.release();
  EXPECT_EQ(texture.id, 0u);
  EXPECT_EQ(texture.width, 0);
  EXPECT_EQ(texture.height, 0);
  EXPECT_EQ(texture.format, 0u);
  texture.release();
}

}  // namespace
}  // namespace fx
