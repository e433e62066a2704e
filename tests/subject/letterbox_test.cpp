// The wide analysis image through the square network: the letterboxed input's
// layout, the mask cut back to the picture, and the reason for both on a
// fixture picture (two people standing in a room, 16:9) that the wide network
// finds nobody in and the square network, letterboxed, finds a person in.
#include "subject/letterbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nn/models/models.h"
#include "nn/network.h"
#include "subject/frame_analysis.h"
#include "subject/segmentation.h"
#include "tests/subject/test_pictures.h"

namespace fx {
namespace {

constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 144;
constexpr int32_t kSide = 256;

TEST(Letterbox, PictureSitsBetweenBlackBarsAsTheWideInputHasIt) {
  EXPECT_EQ(letterboxTop(144, 256), 56);
  EXPECT_EQ(letterboxTop(255, 256), 0);
  EXPECT_EQ(letterboxTop(256, 256), 0);
  // Every pixel different, some transparent.
  std::vector<std::uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(1 + (i * 7 + i / 1024) % 254);
  std::vector<float> wide(static_cast<size_t>(kWidth) * kHeight * 3);
  const int32_t transparentWide = fillSegmentationInput(rgba.data(), kWidth, kHeight, wide.data());
  // Stale values everywhere: the bars must be written, not assumed.
  std::vector<float> square(static_cast<size_t>(kSide) * kSide * 3, 0.77f);
  const int32_t transparent = fillLetterboxedInput(rgba.data(), kWidth, kHeight, kSide, square.data());
  EXPECT_EQ(transparent, transparentWide);
  EXPECT_GT(transparent, 0);
  const size_t row = static_cast<size_t>(kSide) * 3;
  for (size_t i = 0; i < 56 * row; ++i) ASSERT_EQ(square[i], 0.0f) << "top bar, value " << i;
  for (size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(square[56 * row + i], wide[i]) << "picture, value " << i;
  for (size_t i = 200 * row; i < square.size(); ++i) ASSERT_EQ(square[i], 0.0f) << "bottom bar, value " << i;
}

TEST(Letterbox, MaskIsCutBackToThePictureRows) {
  std::vector<float> square(static_cast<size_t>(kSide) * kSide);
  for (size_t i = 0; i < square.size(); ++i) square[i] = static_cast<float>(i);
  std::vector<float> mask(static_cast<size_t>(kWidth) * kHeight, -1.0f);
  cropLetterboxedMask(square.data(), kWidth, kHeight, kSide, mask.data());
  for (int32_t r = 0; r < kHeight; ++r) {
    for (int32_t x = 0; x < kWidth; x += 51) {
      ASSERT_EQ(mask[static_cast<size_t>(r) * kWidth + x], static_cast<float>((r + 56) * kSide + x)) << r << "," << x;
    }
  }
}

// The fixture, 16:9 at the wide analysis size, bottom row first.
std::vector<std::uint8_t> roomTwo() {
  const test::RgbPicture p = test::loadSourcePicture("tests/data/room-two.png");
  if (p.rgb.empty()) return {};
  return test::analysisImage(p, kWidth, kHeight);
}

TEST(Letterbox, SquareNetworkFindsThePeopleTheWideOneMisses) {
  const std::vector<std::uint8_t> frame = roomTwo();
  ASSERT_FALSE(frame.empty()) << "tests/data/room-two.png";

  // The analysis as it runs now: the wide network, nobody.
  FrameAnalyser analyser;
  SubjectResult wide;
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(analyser.analyse(test::capturedFrame(kWidth, kHeight), frame.data(), frame.size(), wide, bytes));

  // The square network on the letterboxed frame, its mask cut back and
  // measured as the wide one would be.
  Network net;
  ASSERT_TRUE(net.load(models::segmentationSquare));
  const int32_t transparent = fillLetterboxedInput(frame.data(), kWidth, kHeight, kSide, net.buffer(net.inputIndex()));
  net.run();
  std::vector<float> mask(static_cast<size_t>(kWidth) * kHeight);
  cropLetterboxedMask(net.buffer(net.outputIndex()), kWidth, kHeight, kSide, mask.data());
  SegmentationScratch scratch;
  blendMask(mask.data(), kWidth, kHeight, scratch);
  std::vector<float> input(static_cast<size_t>(kWidth) * kHeight * 3);
  fillSegmentationInput(frame.data(), kWidth, kHeight, input.data());
  SubjectResult square;
  ASSERT_TRUE(measureSubject(input.data(), kWidth, kHeight, transparent, scratch, square));
  // The person standing on the left (columns 40..150 of 640, full height).
  EXPECT_LT(square.box[0], 0.1f);
  EXPECT_GT(square.box[2], 0.15f);
  EXPECT_LT(square.box[2], 0.5f);
  EXPECT_GT(square.box[3] - square.box[1], 0.6f);
}

}  // namespace
}  // namespace fx
