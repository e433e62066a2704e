// People anywhere in the frame with the built-in networks, end to end on the
// CPU as the worker runs it: a street with eight whole people walking far from
// the camera, where the whole-frame pass finds nobody; the search tiles find
// them, the zoom crops key them, and little else is kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "subject/frame_analysis.h"
#include "subject/people_analysis.h"
#include "tests/subject/test_pictures.h"

namespace fx {
namespace {

// The walkers of tests/data/street-eight.jpg (640 x 360), x0, y0, x1, y1 in
// pixels from the top-left, marked by hand.
struct PixelBox {
  int x0, y0, x1, y1;
};
constexpr int kStreetWidth = 640, kStreetHeight = 360;
constexpr PixelBox kWalkers[] = {{153, 78, 178, 138}, {233, 115, 258, 186}, {303, 80, 331, 153},
                                 {336, 67, 355, 111}, {396, 52, 413, 107},  {432, 79, 454, 136},
                                 {567, 121, 607, 197}, {84, 177, 121, 271}};
constexpr int kWalkerCount = static_cast<int>(std::size(kWalkers));
// Walkers keyed at least: six of the eight (the one behind the sign and one
// other are missed; the goal is nine in ten).
constexpr int kWalkersKeyed = 6;
// A person counts as keyed when a fifth of their box is.
constexpr double kKeyedShare = 0.2;

// The mask's value (rows from the bottom) at a street pixel.
std::uint8_t at(const std::vector<std::uint8_t>& mask, int w, int h, int x, int y) {
  const int mx = x * w / kStreetWidth;
  const int my = h - 1 - y * h / kStreetHeight;
  return mask[static_cast<std::size_t>(my) * w + mx];
}

int walkersKeyed(const std::vector<std::uint8_t>& mask, int w, int h) {
  int keyed = 0;
  for (const PixelBox& b : kWalkers) {
    int on = 0, all = 0;
    for (int y = b.y0; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x, ++all) on += at(mask, w, h, x, y) >= 128;
    }
    keyed += on >= kKeyedShare * all;
  }
  return keyed;
}

// The share of the picture away from every walker (each box grown by a
// quarter of its size on every side) that is keyed.
double keptElsewhere(const std::vector<std::uint8_t>& mask, int w, int h) {
  int on = 0, all = 0;
  for (int y = 0; y < kStreetHeight; ++y) {
    for (int x = 0; x < kStreetWidth; ++x) {
      bool near = false;
      for (const PixelBox& b : kWalkers) {
        const int mx = (b.x1 - b.x0) / 4, my = (b.y1 - b.y0) / 4;
        near = near || (x >= b.x0 - mx && x < b.x1 + mx && y >= b.y0 - my && y < b.y1 + my);
      }
      if (near) continue;
      ++all;
      on += at(mask, w, h, x, y) >= 128;
    }
  }
  return static_cast<double>(on) / all;
}

TEST(PeopleEndToEnd, SmallWholePeopleTheWholeFramePassMissesAreKeyed) {
  const test::RgbPicture street = test::loadSourcePicture("tests/data/street-eight.jpg");
  ASSERT_EQ(street.width, kStreetWidth);
  ASSERT_EQ(street.height, kStreetHeight);
  const PixelSize wide = segmentationSize(SegmentationNetwork::Wide);
  const std::vector<std::uint8_t> image = test::analysisImage(street, wide.width, wide.height);

  FrameAnalyser analyser;
  PeopleAnalyser people;
  const PeopleSearch wanted{true, true};
  std::vector<std::uint8_t> frame, base, mask;
  SubjectResult result;
  // The whole-frame pass alone, with the square network's second look as the
  // Person Key has it: none of the walkers.
  const CapturedFrame captured = test::capturedFrame(wide.width, wide.height, false, FaceRegion{}, true);
  analyser.analyse(captured, image.data(), image.size(), result, base);
  EXPECT_EQ(walkersKeyed(base, wide.width, wide.height), 0);

  // Analysed frames of the still street, each with the crops planned after
  // the one before, as the capture takes them.
  std::int32_t maskWidth = 0, maskHeight = 0;
  constexpr int kFrames = 24;
  for (int i = 0; i < kFrames; ++i) {
    const CropPlan plan = people.nextPlan();
    frame = image;
    for (std::int32_t j = 0; j < plan.count; ++j) {
      const CropRect& r = plan.jobs[j].rect;
      test::appendCrop(street, r.x0, r.y0, r.width, r.height, kCropSide, frame);
    }
    analyser.analyse(captured, frame.data(), frame.size(), result, base);
    people.analyse(frame.data() + image.size(), plan, &analyser.squareNetwork(), base.data(), wide.width, wide.height,
                   kStreetWidth, kStreetHeight, analyser.motion(), wanted, mask, maskWidth, maskHeight);
  }
  ASSERT_EQ(maskWidth, wide.width * kFrameMaskScale);
  ASSERT_EQ(maskHeight, wide.height * kFrameMaskScale);
  EXPECT_GE(walkersKeyed(mask, maskWidth, maskHeight), kWalkersKeyed);
  EXPECT_LE(keptElsewhere(mask, maskWidth, maskHeight), 0.01);
  EXPECT_GE(people.tracks().count(), kWalkerCount / 2);
}

}  // namespace
}  // namespace fx
