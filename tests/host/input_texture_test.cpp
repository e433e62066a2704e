// The input texture as a plugin sees it: bottom row first, premultiplied,
// inside a larger power-of-two texture whose unused part is transparent.
#include <vector>

#include "gl/gl.h"
#include "host/ffgl_host.h"
#include "tests/support/gl_fixture.h"

namespace fx::host {
namespace {

class InputTextureTest : public test::GlTest {
 protected:
  // The whole texture, bottom row first, as GL stores it.
  std::vector<uint8_t> textureBytes(const TextureRecord& record) {
    std::vector<uint8_t> bytes(static_cast<size_t>(record.hardwareWidth) * record.hardwareHeight * 4);
    glBindTexture(GL_TEXTURE_2D, record.handle);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
  }
  static const uint8_t* texel(const std::vector<uint8_t>& bytes, const TextureRecord& r, uint32_t x, uint32_t y) {
    return &bytes[(static_cast<size_t>(y) * r.hardwareWidth + x) * 4];
  }
};

// 3x2 picture, top row first: each pixel's red is 10 * row + column.
Image smallPicture(uint8_t alpha) {
  Image image;
  image.resize(3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = image.pixel(x, y);
      p[0] = static_cast<uint8_t>(100 + 10 * y + x);
      p[1] = 200;
      p[2] = 0;
      p[3] = alpha;
    }
  }
  return image;
}

TEST_F(InputTextureTest, PictureSitsBottomUpInALargerTexture) {
  InputTexture input;
  ASSERT_TRUE(input.upload(smallPicture(255)));
  const TextureRecord r = input.record();
  EXPECT_EQ(r.width, 3u);
  EXPECT_EQ(r.height, 2u);
  EXPECT_EQ(r.hardwareWidth, 4u);   // the power of two above 3
  EXPECT_EQ(r.hardwareHeight, 4u);  // above 2, not 2 itself
  ASSERT_NE(r.handle, 0u);
  const auto bytes = textureBytes(r);
  // Texture row 0 is the picture's bottom row (row 1).
  EXPECT_EQ(texel(bytes, r, 0, 0)[0], 110);
  EXPECT_EQ(texel(bytes, r, 2, 0)[0], 112);
  EXPECT_EQ(texel(bytes, r, 1, 1)[0], 101);
  // Outside the picture: transparent black.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      if (x >= 3 || y >= 2) {
        EXPECT_EQ(texel(bytes, r, x, y)[3], 0) << x << "," << y;
      }
  input.release();
}

TEST_F(InputTextureTest, StraightAlphaIsPremultipliedUnlessAskedNotTo) {
  InputTexture input;
  ASSERT_TRUE(input.upload(smallPicture(128)));
  auto bytes = textureBytes(input.record());
  // 200 * 128 / 255 = 100.4 -> 100; red 110 * 128 / 255 = 55.2 -> 55.
  EXPECT_EQ(texel(bytes, input.record(), 0, 0)[0], 55);
  EXPECT_EQ(texel(bytes, input.record(), 0, 0)[1], 100);
  EXPECT_EQ(texel(bytes, input.record(), 0, 0)[3], 128);

  UploadOptions raw;
  raw.premultiply = false;
  raw.exactSize = true;
  ASSERT_TRUE(input.upload(smallPicture(128), raw));
  EXPECT_EQ(input.record().hardwareWidth, 3u);
  EXPECT_EQ(input.record().hardwareHeight, 2u);
  bytes = textureBytes(input.record());
  EXPECT_EQ(texel(bytes, input.record(), 0, 0)[0], 110);
  EXPECT_EQ(texel(bytes, input.record(), 0, 0)[1], 200);
  input.release();
}

TEST_F(InputTextureTest, AnotherPictureInTheSameTextureLeavesNothingOfTheOld) {
  InputTexture input;
  ASSERT_TRUE(input.upload(smallPicture(255)));  // 3x2 in 4x4
  Image tall;
  tall.resize(2, 3);  // also 4x4, narrower than the first
  std::fill(tall.pixels.begin(), tall.pixels.end(), 255);
  ASSERT_TRUE(input.upload(tall));
  const TextureRecord r = input.record();
  ASSERT_EQ(r.hardwareWidth, 4u);
  ASSERT_EQ(r.hardwareHeight, 4u);
  const auto bytes = textureBytes(r);
  EXPECT_EQ(texel(bytes, r, 2, 0)[3], 0);    // the first picture's column 2
  EXPECT_EQ(texel(bytes, r, 1, 2)[3], 255);  // the new picture's top row
  EXPECT_EQ(texel(bytes, r, 1, 3)[3], 0);
  input.release();
}

TEST_F(InputTextureTest, EmptyPictureIsRefused) {
  InputTexture input;
  EXPECT_FALSE(input.upload(Image()));
  EXPECT_EQ(input.record().handle, 0u);
}

}  // namespace
}  // namespace fx::host
