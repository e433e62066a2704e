// Segmentation metrics on crafted masks and crafted network inputs: the
// largest person, its box and head, the thresholds, the luma ranges, the
// temporal blending and the mask bytes.
#include "subject/segmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace fx {
namespace {

// Network input value whose Rec. 709 luma falls in the middle of `bin`.
float greyOfBin(int bin) { return (static_cast<float>(bin) + 0.5f) / 64.0f; }
float binCentre(int bin) { return (static_cast<float>(bin) + 0.5f) / 64.0f; }

// A crafted network mask over a grey network input, both in picture order.
struct Scene {
  int32_t width;
  int32_t height;
  std::vector<float> mask;
  std::vector<float> input;

  Scene(int32_t w, int32_t h, int backgroundBin = 30)
      : width(w), height(h), mask(static_cast<size_t>(w) * h, 0.0f),
        input(static_cast<size_t>(w) * h * 3, greyOfBin(backgroundBin)) {}

  // Sets the mask of a rectangle (rows from the top) and, when bin >= 0, the
  // luma of its input.
  void paint(int32_t row0, int32_t col0, int32_t rows, int32_t cols, float value = 1.0f, int bin = -1) {
    for (int32_t r = row0; r < row0 + rows; ++r) {
      for (int32_t c = col0; c < col0 + cols; ++c) {
        const size_t i = static_cast<size_t>(r) * width + c;
        mask[i] = value;
        if (bin >= 0) input[3 * i] = input[3 * i + 1] = input[3 * i + 2] = greyOfBin(bin);
      }
    }
  }
};

// The metrics of a scene as the first frame of a worker (nothing to blend).
SubjectResult measure(const Scene& s, int32_t transparentCount = 0) {
  SegmentationScratch scratch;
  SubjectResult result;
  result.maskMotion = blendMask(s.mask.data(), s.width, s.height, scratch);
  const bool found = measureSubject(s.input.data(), s.width, s.height, transparentCount, scratch, result);
  EXPECT_EQ(found, result.hasPerson);
  return result;
}

// Box of a person covering rows rowMin..rowMax and columns colMin..colMax.
void expectBox(const SubjectResult& r, const Scene& s, int32_t rowMin, int32_t colMin, int32_t rowMax,
               int32_t colMax) {
  EXPECT_FLOAT_EQ(r.box[0], static_cast<float>(colMin) / s.width);
  EXPECT_FLOAT_EQ(r.box[1], 1.0f - static_cast<float>(rowMax + 1) / s.height);
  EXPECT_FLOAT_EQ(r.box[2], static_cast<float>(colMax + 1) / s.width);
  EXPECT_FLOAT_EQ(r.box[3], 1.0f - static_cast<float>(rowMin) / s.height);
}

void expectDefaultsWithoutPerson(const SubjectResult& r) {
  const SubjectResult defaults;
  EXPECT_FALSE(r.hasPerson);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r.box[k], defaults.box[k]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(r.head[k], defaults.head[k]);
  EXPECT_FALSE(r.hasFace);
  EXPECT_EQ(r.faceScore, 0.0f);
}

TEST(SegmentationInput, RowsFlipToTopFirstAndTransparentPixelsAreCounted) {
  // 2 x 3 picture, bytes bottom row first; alpha 127 is transparent, 128 not.
  const std::vector<std::uint8_t> rgba = {
      0,   0,   0,   255, 255, 255, 255, 127,  // bottom row
      51,  102, 153, 128, 1,   2,   3,   0,    // middle row
      204, 10,  20,  255, 30,  40,  50,  127,  // top row
  };
  std::vector<float> input(2 * 3 * 3, -1.0f);
  EXPECT_EQ(fillSegmentationInput(rgba.data(), 2, 3, input.data()), 3);
  const std::vector<float> expected = {
      204.0f / 255, 10.0f / 255, 20.0f / 255, 30.0f / 255, 40.0f / 255, 50.0f / 255,  // tensor row 0: top
      51.0f / 255,  102.0f / 255, 153.0f / 255, 1.0f / 255, 2.0f / 255, 3.0f / 255,
      0.0f,         0.0f,         0.0f,         1.0f,       1.0f,       1.0f,
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(input[i], expected[i]) << "value " << i;
}

TEST(SubjectMetrics, EmptyPictureReportsDefaultsAndFrameLumaForThePerson) {
  Scene s(256, 144);
  s.paint(0, 0, 144, 128, 0.49f, 12);  // below one half everywhere; left half darker
  const SubjectResult r = measure(s);
  expectDefaultsWithoutPerson(r);
  EXPECT_EQ(r.coverage, 0.0f);
  EXPECT_EQ(r.maskMotion, 0.0f);
  const float expectedFrame[3] = {binCentre(12), binCentre(12), binCentre(30)};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r.frameLum[k], expectedFrame[k]) << k;
    EXPECT_EQ(r.personLum[k], r.frameLum[k]) << k;
  }
}

TEST(SubjectMetrics, SeveralPeopleBoxTheLargestAndCountAllForCoverageAndLuma) {
  Scene s(256, 256);
  s.paint(10, 150, 50, 40, 1.0f, 50);  // 2000 pixels, bright, first in index order
  s.paint(100, 20, 100, 40, 1.0f, 10);  // 4000 pixels, dark, the largest
  const SubjectResult r = measure(s);
  ASSERT_TRUE(r.hasPerson);
  expectBox(r, s, 100, 20, 199, 59);
  EXPECT_FLOAT_EQ(r.coverage, 6000.0f / 65536.0f);
  // 10 % and 50 % of 6000 person pixels fall among the 4000 dark ones, 90 %
  // only when the bright person counts too.
  EXPECT_EQ(r.personLum[0], binCentre(10));
  EXPECT_EQ(r.personLum[1], binCentre(10));
  EXPECT_EQ(r.personLum[2], binCentre(50));
  // The head of the largest: band of trunc(0.08 * 100) + 2 = 10 rows, 40 wide.
  EXPECT_FLOAT_EQ(r.head[0], (39.5f + 0.5f) / 256.0f);
  EXPECT_FLOAT_EQ(r.head[1], 1.0f - (100.0f + 9.9f + 0.5f) / 256.0f);
  EXPECT_FLOAT_EQ(r.head[2], 9.0f / 256.0f);
}

TEST(SubjectMetrics, EqualSizesKeepTheComponentThatStartsFirst) {
  // Same size; the right one starts on an earlier row, the left one further left.
  Scene s(256, 256);
  s.paint(80, 10, 10, 20);
  s.paint(50, 200, 10, 20);
  const SubjectResult r = measure(s);
  ASSERT_TRUE(r.hasPerson);
  expectBox(r, s, 50, 200, 59, 219);

  // Within one row, the leftmost start wins.
  Scene t(256, 144);
  t.paint(60, 100, 10, 20);
  t.paint(60, 10, 10, 20);
  const SubjectResult q = measure(t);
  ASSERT_TRUE(q.hasPerson);
  expectBox(q, t, 60, 10, 69, 29);
}

TEST(SubjectMetrics, PersonTouchingTheTopEdgeReachesOne) {
  Scene s(256, 144);
  s.paint(0, 100, 30, 20);
  const SubjectResult r = measure(s);
  ASSERT_TRUE(r.hasPerson);
  EXPECT_EQ(r.box[3], 1.0f);
  expectBox(r, s, 0, 100, 29, 119);
}

TEST(SubjectMetrics, PersonThresholdCountsTheLargestComponentOnly) {
  struct Case {
    int32_t width, height, pixels;
    bool person;
  };
  const Case cases[] = {
      {256, 144, 92, false}, {256, 144, 93, true}, {256, 256, 163, false}, {256, 256, 164, true}};
  for (const Case& c : cases) {
    Scene s(c.width, c.height);
    s.paint(70, 0, 1, c.pixels);
    // A separate small blob: the total is above the threshold in every case.
    s.paint(100, 200, 3, 4);
    const SubjectResult r = measure(s);
    EXPECT_EQ(r.hasPerson, c.person) << c.width << "x" << c.height << ", " << c.pixels << " pixels";
    if (c.person) expectBox(r, s, 70, 0, 70, c.pixels - 1);
  }
}

TEST(SubjectMetrics, BlackAndWhitePicturesFillTheEndBins) {
  struct Case {
    std::uint8_t value;
    float luma;
  };
  for (const Case c : {Case{0, 0.0078125f}, Case{255, 63.5f / 64.0f}}) {
    const int32_t w = 256, h = 144;
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4, c.value);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    Scene s(w, h);
    s.paint(20, 20, 100, 100);
    fillSegmentationInput(rgba.data(), w, h, s.input.data());
    const SubjectResult r = measure(s);
    ASSERT_TRUE(r.hasPerson);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(r.frameLum[k], c.luma) << int(c.value) << " frame " << k;
      EXPECT_EQ(r.personLum[k], c.luma) << int(c.value) << " person " << k;
    }
  }
}

TEST(SubjectMetrics, InputHasAlphaAboveHalfAPercentOfTransparentPixels) {
  struct Case {
    int32_t width, height, transparent;
    bool hasAlpha;
  };
  const Case cases[] = {
      {256, 144, 184, false}, {256, 144, 185, true}, {256, 256, 327, false}, {256, 256, 328, true}};
  for (const Case& c : cases) {
    // Alpha 127 is transparent; a further row at 128 is not.
    std::vector<std::uint8_t> rgba(static_cast<size_t>(c.width) * c.height * 4, 255);
    for (int32_t i = 0; i < c.transparent; ++i) rgba[static_cast<size_t>(i) * 4 + 3] = 127;
    for (int32_t i = 0; i < c.width; ++i) rgba[(static_cast<size_t>(c.transparent) + i) * 4 + 3] = 128;
    Scene s(c.width, c.height);
    const int32_t counted = fillSegmentationInput(rgba.data(), c.width, c.height, s.input.data());
    EXPECT_EQ(counted, c.transparent);
    EXPECT_EQ(measure(s, counted).inputHasAlpha, c.hasAlpha) << c.width << "x" << c.height << ", " << c.transparent;
  }
}

// Head estimates worked out by hand from the shape's rows and columns.
TEST(SubjectMetrics, HeadFollowsTheBandAtTheTopOfTheLargestPerson) {
  struct Case {
    const char* name;
    int32_t width, height;
    void (*draw)(Scene&);
    float x, y, radius;  // expected head, in pixels: column, row from the top, radius
  };
  const Case cases[] = {
      // 100 rows at 256 x 144: band 12 rows, 10 of the narrow head and 2 of the
      // body, whose 60 columns make the widest row; r = 0.09 * 100 = 9.
      {"head on a broad body", 256, 144,
       [](Scene& s) {
         s.paint(20, 100, 10, 10);
         s.paint(30, 80, 90, 60);
       },
       (10 * 1045.0f + 2 * 6570.0f) / 220.0f + 0.5f, 20.0f + 9.9f + 0.5f, 9.0f},
      // 200 rows at 256 x 256: band 18 rows; r = min(18, 25) = 18 and the drop
      // of 19.8 is cut to the band.
      {"drop limited by the band", 256, 256, [](Scene& s) { s.paint(30, 50, 200, 50); }, 75.0f,
       30.0f + 18.0f + 0.5f, 18.0f},
      // Two posts joined below: each band row spans 60..73 with a gap, so the
      // widest extent is 14 and r = 7. The blob between the posts belongs to
      // another component and must not move the centre.
      {"extent across a gap", 256, 256,
       [](Scene& s) {
         s.paint(100, 60, 10, 4);
         s.paint(100, 70, 10, 4);
         s.paint(110, 60, 90, 14);
         s.paint(101, 65, 5, 2);
       },
       66.5f + 0.5f, 100.0f + 7.7f + 0.5f, 7.0f},
      // One column wide: the radius stays at 1.5 pixels.
      {"thin line", 256, 256, [](Scene& s) { s.paint(10, 30, 200, 1); }, 30.5f, 10.0f + 1.65f + 0.5f, 1.5f},
      // A single row on the bottom edge: the band stops at that row.
      {"bottom row", 256, 256, [](Scene& s) { s.paint(255, 0, 1, 200); }, 100.0f, 255.0f + 1.65f + 0.5f, 1.5f},
  };
  for (const Case& c : cases) {
    Scene s(c.width, c.height);
    c.draw(s);
    const SubjectResult r = measure(s);
    ASSERT_TRUE(r.hasPerson) << c.name;
    // A fault here moves the head by a good part of a pixel (1/256).
    EXPECT_NEAR(r.head[0], c.x / c.width, 1e-6f) << c.name;
    EXPECT_NEAR(r.head[1], 1.0f - c.y / c.height, 1e-6f) << c.name;
    EXPECT_NEAR(r.head[2], c.radius / c.height, 1e-6f) << c.name;
  }
}

TEST(LumaPercentile, TargetCountTruncatesADoubleProductAndIsAtLeastOne) {
  struct Case {
    int32_t bins[2][2];  // (bin, count) twice
    int32_t total;
    double q;
    float expected;
  };
  const Case cases[] = {
      // 10 * 0.9 = 9: the ninth pixel sits in the upper bin.
      {{{5, 8}, {40, 2}}, 10, 0.9, binCentre(40)},
      {{{5, 8}, {40, 2}}, 10, 0.5, binCentre(5)},
      // 5 * 0.1 truncates to 0, raised to 1: the first filled bin, not bin 0.
      {{{7, 5}, {7, 0}}, 5, 0.1, binCentre(7)},
      {{{0, 1}, {63, 9}}, 10, 0.1, 0.0078125f},
      {{{0, 1}, {63, 9}}, 10, 0.9, binCentre(63)},
      // A count that is never reached.
      {{{3, 2}, {3, 0}}, 10, 0.5, 1.0f},
  };
  for (const Case& c : cases) {
    int32_t histogram[kLumaBins] = {};
    for (const auto& b : c.bins) histogram[b[0]] += b[1];
    EXPECT_EQ(lumaPercentile(histogram, c.total, c.q), c.expected) << c.total << " at " << c.q;
  }
}

TEST(MaskBlending, BlendsOnlyAgainstAMaskOfTheSameSize) {
  struct Step {
    int32_t width, height;
    float value;  // uniform network mask
    bool blended;
  };
  const Step steps[] = {
      {256, 144, 0.2f, false},  // first frame of a worker
      {256, 144, 0.9f, true},   {256, 256, 0.9f, false}, {256, 256, 0.5f, true},
      {256, 144, 0.1f, false},  {256, 144, 0.6f, true},
  };
  SegmentationScratch scratch;
  float previous = 0.0f;
  for (const Step& st : steps) {
    const std::vector<float> net(static_cast<size_t>(st.width) * st.height, st.value);
    const float motion = blendMask(net.data(), st.width, st.height, scratch);
    const float expected =
        st.blended ? previous + (st.value - previous) * (std::fabs(2.0f * st.value - 1.0f) * 0.65f + 0.35f)
                   : st.value;
    EXPECT_NEAR(motion, st.blended ? std::fabs(st.value - previous) : 0.0f, 1e-6f) << st.height << " " << st.value;
    ASSERT_EQ(scratch.mask.size(), net.size());
    EXPECT_EQ(scratch.mask.front(), expected) << st.height << " " << st.value;
    EXPECT_EQ(scratch.mask.back(), expected);
    EXPECT_EQ(scratch.previousMask, scratch.mask);
    EXPECT_EQ(scratch.previousWidth, st.width);
    EXPECT_EQ(scratch.previousHeight, st.height);
    previous = expected;
  }
}

TEST(MaskBlending, ConfidentValuesMoveFurtherThanUncertainOnes) {
  // p = 0 everywhere, then new values at the extremes and in the middle.
  SegmentationScratch scratch;
  const std::vector<float> zero(4, 0.0f);
  blendMask(zero.data(), 2, 2, scratch);
  const std::vector<float> next = {1.0f, 0.5f, 0.75f, 0.0f};
  const float motion = blendMask(next.data(), 2, 2, scratch);
  EXPECT_FLOAT_EQ(scratch.mask[0], 1.0f);
  EXPECT_FLOAT_EQ(scratch.mask[1], 0.175f);   // 0.5 * 0.35
  EXPECT_FLOAT_EQ(scratch.mask[2], 0.50625f);  // 0.75 * (0.5 * 0.65 + 0.35)
  EXPECT_FLOAT_EQ(scratch.mask[3], 0.0f);
  EXPECT_FLOAT_EQ(motion, 2.25f / 4.0f);
}

TEST(MaskBytes, RoundHalvesAwayFromZeroAndRunBottomRowFirst) {
  // 255 * v is exactly x.5 for these v: 2.5 must become 3, not the even 2.
  const float halfUp[3] = {0.5f / 255.0f, 2.5f / 255.0f, 254.5f / 255.0f};
  for (float v : halfUp) ASSERT_EQ(std::fmod(255.0f * v, 1.0f), 0.5f) << v;
  const float belowHalf = std::nextafter(2.5f / 255.0f, 0.0f);
  // Picture order: row 0 is the top.
  const std::vector<float> mask = {
      halfUp[0], halfUp[1], halfUp[2], 0.5f,       // top row
      -0.25f,    1.75f,     belowHalf, 1.0f,       // middle row
      0.0f,      0.25f,     0.75f,     1.0f / 3.0f,  // bottom row
  };
  std::vector<std::uint8_t> bytes(12, 7);
  maskToBytes(mask.data(), 4, 3, bytes.data());
  const std::vector<std::uint8_t> expected = {
      0, 64, 191, 85,   // bottom row first: 63.75 -> 64, 191.25 -> 191
      0, 255, 2, 255,   // clamped, and just below 2.5
      1, 3, 255, 128,   // top row last: the halves
  };
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace fx
