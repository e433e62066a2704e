/*
 * Checks the picture helpers on small pictures held in memory, with expected bytes worked out by
 * hand where rounding matters. Pixels are four bytes with alpha last, and the alpha and flip
 * functions work in place on them. Files come in only for the PNG round trip and the failure
 * cases. Each test builds its own data, so order does not matter.
 */
#include "host/image.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

namespace fx::host {
namespace {

TEST(ImageTest, PremultiplyRoundsToNearest) {
  // {colour, alpha, expected}: expected = round(c * a / 255), by hand.
  const int cases[][3] = {{255, 255, 255}, {200, 0, 0}, {255, 128, 128}, {100, 128, 50},
                          {1, 127, 0},     {1, 128, 1}, {77, 3, 1},      {254, 254, 253}};
  // The pairs sit around the rounding edge: 1 * 127 / 255 = 0.498 gives 0, while 1 * 128 / 255 =
  // 0.502 gives 1. Cutting off decimals would also fail 77 * 3 / 255 = 0.906, expected as 1.
  for (const auto& c : cases) {
    Image image;
    image.resize(1, 1);
    uint8_t* p = image.pixel(0, 0);
    p[0] = p[1] = p[2] = static_cast<uint8_t>(c[0]);
    p[3] = static_cast<uint8_t>(c[1]);
    premultiplyAlpha(&image);
    EXPECT_EQ(p[0], c[2]) << "c=" << c[0] << " a=" << c[1];
    EXPECT_EQ(p[3], c[1]);
  }
}

TEST(ImageTest, UnpremultiplyInvertsAndZeroesTransparent) {
  Image image;
  image.resize(3, 1);
  // The second pixel has colour but alpha 0, where dividing is impossible; its colour must become
  // 0. The opaque third one must stay as it is.
  const uint8_t in[12] = {64, 32, 0, 128, 10, 20, 30, 0, 90, 90, 90, 255};
  std::copy(in, in + 12, image.pixels.begin());
  unpremultiplyAlpha(&image);
  // 64*255/128 = 127.5 -> 128; 32*255/128 = 63.75 -> 64.
  const uint8_t want[12] = {128, 64, 0, 128, 0, 0, 0, 0, 90, 90, 90, 255};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(image.pixels[static_cast<size_t>(i)], want[i]) << i;
}

TEST(ImageTest, FlipRowsSwapsTopAndBottom) {
  // Height 1 has nothing to swap, and 3 has a middle row that must stay in place.
  for (int height : {1, 2, 3, 4}) {
    Image image;
    image.resize(2, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 2; ++x) image.pixel(x, y)[0] = static_cast<uint8_t>(10 * y + x);
    // Scratch space for one row: 2 pixels of 4 bytes.
    std::vector<uint8_t> row(8);
    flipRows(image.pixels.data(), 2, height, row.data());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(image.pixel(x, y)[0], 10 * (height - 1 - y) + x) << height;
  }
}

TEST(ImageTest, PngRoundTripKeepsEveryByte) {
  Image image;
  image.resize(5, 3);
  // 37 is odd, so the 60 values are all different modulo 256 and a swapped or shifted byte shows.
  // Alpha varies too, so saving and loading must not premultiply.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::string path = ::testing::TempDir() + "fx_host_roundtrip.png";
  std::string error;
  ASSERT_TRUE(savePng(path, image, &error)) << error;
  Image back;
  ASSERT_TRUE(loadImage(path, &back, &error)) << error;
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.pixels, image.pixels);
  std::remove(path.c_str());
}

TEST(ImageTest, UnreadablePicturesFailWithAReason) {
  const std::string garbage = ::testing::TempDir() + "fx_host_garbage.png";
  std::ofstream(garbage) << "this is not a picture";
  const std::string missing = ::testing::TempDir() + "fx_host_missing.png";
  for (const std::string& path : {garbage, missing}) {
    Image image;
    std::string error;
    EXPECT_FALSE(loadImage(path, &image, &error)) << path;
    // The reason must name the file, whether it is unreadable or absent.
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  std::remove(garbage.c_str());
}

TEST(ImageTest, TestCardIsOpaqueAndVaried) {
  const Image card = makeTestCard(64, 48);
  ASSERT_EQ(card.width, 64);
  ASSERT_EQ(card.height, 48);
  int distinct = 0;
  uint32_t seen[256] = {};
  for (int y = 0; y < card.height; ++y) {
    for (int x = 0; x < card.width; ++x) {
      const uint8_t* p = card.pixel(x, y);
      EXPECT_EQ(p[3], 255);
      // The old count is zero only at the first sight of a red value, so each value is counted
      // once.
      if (!seen[p[0]]++) ++distinct;
    }
  }
  EXPECT_GT(distinct, 20);  // bars, ramps and sweep, not a flat colour
}

}  // namespace
}  // namespace fx::host
