// Segmentation metrics on crafted masks and crafted network inputs: the
// largest person, its box and head, the thresholds, the luma ranges, the
// temporal blending and the mask bytes.
#include "subject/segmentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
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
  // A pixel is at least 1/300 of the picture; the tolerance only absorbs
  // rounding.
  EXPECT_NEAR(r.box[0], static_cast<double>(colMin) / s.width, 1e-6);
  EXPECT_NEAR(r.box[1], 1.0 - static_cast<double>(rowMax + 1) / s.height, 1e-6);
  EXPECT_NEAR(r.box[2], static_cast<double>(colMax + 1) / s.width, 1e-6);
  EXPECT_NEAR(r.box[3], 1.0 - static_cast<double>(rowMin) / s.height, 1e-6);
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

TEST(SegmentationInput, EveryPixelOfRowsOfAnyWidth) {
  // Widths around the four pixels converted at a time, bytes of every value.
  for (int32_t width : {1, 3, 4, 5, 7, 8, 9, 16, 19}) {
    const int32_t height = 3;
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Exactly as long as the tensor: a write past it shows under AddressSanitizer.
    std::vector<float> input(static_cast<size_t>(width) * height * 3);
    int32_t transparent = 0;
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = &rgba[(static_cast<size_t>(height - 1 - r) * width + x) * 4];
        transparent += p[3] < 128;
      }
    }
    EXPECT_EQ(fillSegmentationInput(rgba.data(), width, height, input.data()), transparent) << width;
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = &rgba[(static_cast<size_t>(height - 1 - r) * width + x) * 4];
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(input[(static_cast<size_t>(r) * width + x) * 3 + k], static_cast<float>(p[k]) / 255.0f)
              << "width " << width << ", row " << r << ", pixel " << x << ", channel " << k;
        }
      }
    }
  }
}

TEST(SubjectMetrics, LumaOfEveryPixelOfRowsOfAnyWidth) {
  // Pure colours put each channel's weight alone in its own bin: red
  // 0.2126 -> bin 13, green 0.7152 -> 45, blue 0.0722 -> 4; then white, black.
  struct Colour {
    float r, g, b;
    int bin;
  };
  const Colour colours[] = {{1, 0, 0, 13}, {0, 1, 0, 45}, {0, 0, 1, 4}, {1, 1, 1, 63}, {0, 0, 0, 0}};
  for (int32_t width : {5, 7, 8, 13}) {
    Scene s(width, 2);
    int32_t frame[kLumaBins] = {}, person[kLumaBins] = {};
    for (int32_t i = 0; i < width * 2; ++i) {
      const Colour& c = colours[i % 5];
      s.input[3 * i] = c.r;
      s.input[3 * i + 1] = c.g;
      s.input[3 * i + 2] = c.b;
      ++frame[c.bin];
      if (i % 3 == 0) {
        s.mask[static_cast<size_t>(i)] = 1.0f;
        ++person[c.bin];
      }
    }
    SegmentationScratch scratch;
    SubjectResult r;
    blendMask(s.mask.data(), width, 2, scratch);
    measureSubject(s.input.data(), width, 2, 0, scratch, r);
    for (int j = 0; j < kLumaBins; ++j) {
      EXPECT_EQ(scratch.frameHistogram[j], frame[j]) << "width " << width << ", bin " << j;
      EXPECT_EQ(scratch.personHistogram[j], person[j]) << "width " << width << ", bin " << j;
    }
  }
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

TEST(SubjectMetrics, CornersTouchingDoNotJoinPeople) {
  // Two squares meeting only at a corner: 4-connected, they stay apart, and
  // the first of the two equal ones is the person.
  Scene s(256, 256);
  s.paint(10, 10, 15, 15);
  s.paint(25, 25, 15, 15);
  const SubjectResult r = measure(s);
  ASSERT_TRUE(r.hasPerson);
  expectBox(r, s, 10, 10, 24, 24);
}

// The largest person, its box and head as a pixel-by-pixel flood fill finds
// them, written out plainly: the check for the fill over runs.
struct ReferencePerson {
  bool found = false;
  int32_t rowMin = 0, rowMax = 0, colMin = 0, colMax = 0;
  float head[3] = {};
};

ReferencePerson referencePerson(const Scene& s) {
  const int32_t w = s.width, h = s.height, n = w * h;
  std::vector<int32_t> labels(static_cast<size_t>(n), 0);
  std::vector<int32_t> stack;
  int32_t next = 0, bestLabel = 0, bestSize = 0;
  ReferencePerson best;
  for (int32_t start = 0; start < n; ++start) {
    if (labels[start] != 0 || !(s.mask[start] >= 0.5f)) continue;
    const int32_t label = ++next;
    int32_t size = 0, rowMin = h, rowMax = -1, colMin = w, colMax = -1;
    labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const int32_t i = stack.back();
      stack.pop_back();
      const int32_t row = i / w, col = i % w;
      ++size;
      rowMin = std::min(rowMin, row), rowMax = std::max(rowMax, row);
      colMin = std::min(colMin, col), colMax = std::max(colMax, col);
      const int32_t neighbours[4][2] = {{row, col - 1}, {row, col + 1}, {row - 1, col}, {row + 1, col}};
      for (const auto& nb : neighbours) {
        if (nb[0] < 0 || nb[0] >= h || nb[1] < 0 || nb[1] >= w) continue;
        const int32_t j = nb[0] * w + nb[1];
        if (labels[j] == 0 && s.mask[j] >= 0.5f) {
          labels[j] = label;
          stack.push_back(j);
        }
      }
    }
    if (size > bestSize) {
      bestSize = size, bestLabel = label;
      best.rowMin = rowMin, best.rowMax = rowMax, best.colMin = colMin, best.colMax = colMax;
    }
  }
  best.found = bestSize > n / 400;
  if (!best.found) return best;
  const int32_t bh = best.rowMax - best.rowMin + 1;
  const int32_t band = static_cast<int32_t>(std::trunc((h < w ? 0.1 : 0.08) * bh)) + 2;
  double count = 0, sum = 0;
  int32_t widest = 0;
  for (int32_t row = best.rowMin; row < best.rowMin + band && row <= best.rowMax; ++row) {
    int32_t first = -1, last = -1;
    for (int32_t col = best.colMin; col <= best.colMax; ++col) {
      if (labels[row * w + col] != bestLabel) continue;
      if (first < 0) first = col;
      last = col;
      ++count;
      sum += col;
    }
    if (first >= 0) widest = std::max(widest, last - first + 1);
  }
  double r = std::min(0.09 * bh, widest / 2.0);
  if (r <= 1.5) r = 1.5;
  const double drop = std::min(1.1 * r, static_cast<double>(band));
  best.head[0] = static_cast<float>((sum / count + 0.5) / w);
  best.head[1] = static_cast<float>(1.0 - (best.rowMin + drop + 0.5) / h);
  best.head[2] = static_cast<float>(r / h);
  return best;
}

TEST(SubjectMetrics, RunFillFindsThePersonAPixelFillFinds) {
  std::mt19937 rng(20240611);
  struct Case {
    int32_t width, height;
    double density;  // of single pixels, on top of random rectangles
  };
  const Case cases[] = {{256, 144, 0.0}, {256, 256, 0.0}, {256, 144, 0.45}, {256, 256, 0.55},
                        {256, 144, 0.6}, {37, 23, 0.5},   {5, 300, 0.5},    {300, 3, 0.6}};
  for (const Case& c : cases) {
    for (int trial = 0; trial < 6; ++trial) {
      Scene s(c.width, c.height);
      std::uniform_real_distribution<double> unit(0.0, 1.0);
      for (float& v : s.mask) v = unit(rng) < c.density ? 0.75f : 0.25f;
      for (int k = 0; k < 6; ++k) {
        const int32_t rows = 1 + static_cast<int32_t>(rng() % (c.height / 2 + 1));
        const int32_t cols = 1 + static_cast<int32_t>(rng() % (c.width / 2 + 1));
        s.paint(static_cast<int32_t>(rng() % (c.height - rows + 1)), static_cast<int32_t>(rng() % (c.width - cols + 1)),
                rows, cols, (rng() & 1) ? 1.0f : 0.0f);
      }
      const ReferencePerson expected = referencePerson(s);
      const SubjectResult r = measure(s);
      SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << ", density " << c.density << ", trial " << trial);
      ASSERT_EQ(r.hasPerson, expected.found);
      if (!expected.found) continue;
      expectBox(r, s, expected.rowMin, expected.colMin, expected.rowMax, expected.colMax);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(r.head[k], expected.head[k]) << "head " << k;
    }
  }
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

TEST(MaskBlending, EveryPixelFollowsTheBlendingRule) {
  // Random masks of lengths around the eight pixels blended at a time and
  // the 256-pixel stretches of the mean.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const auto& size : {std::pair<int32_t, int32_t>{13, 5}, {3, 3}, {256, 144}, {17, 31}}) {
    const size_t n = static_cast<size_t>(size.first) * size.second;
    std::vector<float> first(n), second(n);
    for (size_t i = 0; i < n; ++i) first[i] = unit(rng), second[i] = unit(rng);
    SegmentationScratch scratch;
    blendMask(first.data(), size.first, size.second, scratch);
    const float motion = blendMask(second.data(), size.first, size.second, scratch);
    double change = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const float v = second[i], p = first[i];
      ASSERT_EQ(scratch.mask[i], p + (v - p) * (std::fabs(2.0f * v - 1.0f) * 0.65f + 0.35f))
          << size.first << "x" << size.second << ", pixel " << i;
      change += std::fabs(static_cast<double>(v) - p);
    }
    EXPECT_NEAR(motion, change / n, 1e-6) << size.first << "x" << size.second;
    EXPECT_EQ(scratch.previousMask, scratch.mask);
  }
}

TEST(MaskBytes, RoundHalvesAwayFromZeroAndRunBottomRowFirst) {
  struct Case {
    float value;
    std::uint8_t byte;
  };
  // 255 * v is exactly x.5 for the first four: 2.5 must become 3, not the even 2.
  const Case cases[] = {
      {0.5f / 255.0f, 1},  {2.5f / 255.0f, 3},  {254.5f / 255.0f, 255}, {0.5f, 128},
      {std::nextafter(2.5f / 255.0f, 0.0f), 2}, {0.25f, 64},  // 63.75
      {0.75f, 191},        {1.0f / 3.0f, 85},   {0.0f, 0},    {1.0f, 255},
      {-0.25f, 0},         {1.75f, 255},        {NAN, 0},
  };
  for (int k = 0; k < 4; ++k) ASSERT_EQ(std::fmod(255.0f * cases[k].value, 1.0f), 0.5f) << k;
  // Rows long enough for the sixteen bytes converted at a time and a rest;
  // each case meets every column position over the rows.
  const int32_t width = 21, height = 3;
  const int32_t caseCount = static_cast<int32_t>(sizeof cases / sizeof cases[0]);
  std::vector<float> mask(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = cases[i % caseCount].value;
  std::vector<std::uint8_t> bytes(mask.size(), 7);
  maskToBytes(mask.data(), width, height, bytes.data());
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(r) * width + x;
      // Mask row r (from the top) is byte row height - 1 - r (from the bottom).
      EXPECT_EQ(bytes[static_cast<size_t>(height - 1 - r) * width + x], cases[i % caseCount].byte)
          << "mask row " << r << ", column " << x << ", value " << mask[i];
    }
  }
}

}  // namespace
}  // namespace fx
