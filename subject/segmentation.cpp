#include "subject/segmentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace fx {
namespace {

// byte / 255 for every byte, divided once at compile time: a correctly rounded
// division, and no division per pixel.
constexpr std::array<float, 256> makeUnitTable() {
  std::array<float, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
  return table;
}
constexpr std::array<float, 256> kByteToUnit = makeUnitTable();

// The percentile points of both luma ranges. Doubles on purpose: the float
// nearest 0.9 lies below nine tenths, so a target count taken with it can
// truncate one short (10 x 0.9f evaluated in double truncates to 8).
constexpr double kLumaFractions[3] = {0.1, 0.5, 0.9};

struct Component {
  int32_t label = 0;
  int32_t size = 0;
  int32_t rowMin = 0;
  int32_t rowMax = 0;
  int32_t colMin = 0;
  int32_t colMax = 0;
};

bool isPerson(float v) { return v >= 0.5f; }

// 4-connected components of the person pixels, labelled from 1 in the order
// their first pixel comes in the picture. Only a strictly larger component
// replaces the best, so of equal sizes the earlier one wins. Every pixel is
// labelled before it is pushed, so the stack never holds more than `n`.
Component largestComponent(const float* mask, int32_t width, int32_t height, int32_t* labels, int32_t* stack) {
  const int32_t n = width * height;
  std::fill(labels, labels + n, 0);
  Component best;
  int32_t nextLabel = 0;
  for (int32_t start = 0; start < n; ++start) {
    if (labels[start] != 0 || !isPerson(mask[start])) continue;
    Component c;
    c.label = ++nextLabel;
    c.rowMin = c.rowMax = start / width;
    c.colMin = c.colMax = start - c.rowMin * width;
    labels[start] = c.label;
    int32_t top = 0;
    stack[top++] = start;
    while (top > 0) {
      const int32_t i = stack[--top];
      const int32_t row = i / width;
      const int32_t col = i - row * width;
      ++c.size;
      c.rowMin = std::min(c.rowMin, row);
      c.rowMax = std::max(c.rowMax, row);
      c.colMin = std::min(c.colMin, col);
      c.colMax = std::max(c.colMax, col);
      const auto visit = [&](int32_t j) {
        if (labels[j] == 0 && isPerson(mask[j])) {
          labels[j] = c.label;
          stack[top++] = j;
        }
      };
      if (col > 0) visit(i - 1);
      if (col + 1 < width) visit(i + 1);
      if (row > 0) visit(i - width);
      if (row + 1 < height) visit(i + width);
    }
    if (c.size > best.size) best = c;
  }
  return best;
}

// The head sits at the top of the person: its centre column is the mean
// column of the person's pixels in a thin band below the top row, its radius
// follows the band's widest row but stays proportionate to the person's
// height, and its centre drops by about one radius below the top (never out
// of the band).
void estimateHead(const Component& person, const int32_t* labels, int32_t width, int32_t height, float head[3]) {
  const int32_t bh = person.rowMax - person.rowMin + 1;
  const double f = height < width ? 0.1 : 0.08;
  const int32_t band = static_cast<int32_t>(std::trunc(f * bh)) + 2;
  const int32_t bandEnd = std::min(person.rowMin + band - 1, person.rowMax);
  int64_t count = 0;
  int64_t columnSum = 0;
  int32_t widest = 0;
  for (int32_t row = person.rowMin; row <= bandEnd; ++row) {
    const int32_t* rowLabels = labels + static_cast<std::size_t>(row) * width;
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t col = person.colMin; col <= person.colMax; ++col) {
      if (rowLabels[col] != person.label) continue;
      if (first < 0) first = col;
      last = col;
      ++count;
      columnSum += col;
    }
    if (first >= 0) widest = std::max(widest, last - first + 1);
  }
  // The band's first row holds the component's first pixel, so count > 0.
  const double meanColumn = static_cast<double>(columnSum) / static_cast<double>(count);
  double r = std::min(0.09 * bh, widest / 2.0);
  if (!(r > 1.5)) r = 1.5;
  const double drop = std::min(1.1 * r, static_cast<double>(band));
  head[0] = static_cast<float>((meanColumn + 0.5) / width);
  head[1] = static_cast<float>(1.0 - (person.rowMin + drop + 0.5) / height);
  head[2] = static_cast<float>(r / height);
}

}  // namespace

int32_t fillSegmentationInput(const std::uint8_t* rgba, int32_t width, int32_t height, float* input) {
  int32_t transparent = 0;
  for (int32_t r = 0; r < height; ++r) {
    const std::uint8_t* src = rgba + static_cast<std::size_t>(height - 1 - r) * width * 4;
    float* dst = input + static_cast<std::size_t>(r) * width * 3;
    for (int32_t x = 0; x < width; ++x) {
      dst[0] = kByteToUnit[src[0]];
      dst[1] = kByteToUnit[src[1]];
      dst[2] = kByteToUnit[src[2]];
      transparent += src[3] < 128;
      src += 4;
      dst += 3;
    }
  }
  return transparent;
}

float blendMask(const float* networkMask, int32_t width, int32_t height, SegmentationScratch& scratch) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  scratch.mask.resize(n);
  float* mask = scratch.mask.data();
  float motion = 0.0f;
  if (width == scratch.previousWidth && height == scratch.previousHeight) {
    // A confident new value (near 0 or 1) is taken almost whole, an uncertain
    // one (near 0.5) moves only 35 % of the way: a flickering edge settles.
    const float* previous = scratch.previousMask.data();
    // Four partial sums in double: the mean stays exact to float precision
    // and the additions do not wait on one another.
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
      const float v = networkMask[i];
      const float p = previous[i];
      sum[i & 3] += std::fabs(v - p);
      mask[i] = p + (v - p) * (std::fabs(2.0f * v - 1.0f) * 0.65f + 0.35f);
    }
    motion = static_cast<float>((sum[0] + sum[1] + sum[2] + sum[3]) / static_cast<double>(n));
  } else {
    std::copy(networkMask, networkMask + n, mask);
  }
  scratch.previousMask.assign(mask, mask + n);
  scratch.previousWidth = width;
  scratch.previousHeight = height;
  return motion;
}

bool measureSubject(const float* input, int32_t width, int32_t height, int32_t transparentCount,
                    SegmentationScratch& scratch, SubjectResult& result) {
  const int32_t n = width * height;
  const float* mask = scratch.mask.data();
  scratch.labels.resize(static_cast<std::size_t>(n));
  scratch.stack.resize(static_cast<std::size_t>(n));
  const Component person = largestComponent(mask, width, height, scratch.labels.data(), scratch.stack.data());

  // Luma in float from the network input, so it sees exactly the values the
  // network saw.
  std::fill(std::begin(scratch.frameHistogram), std::end(scratch.frameHistogram), 0);
  std::fill(std::begin(scratch.personHistogram), std::end(scratch.personHistogram), 0);
  int32_t personCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float* px = input + static_cast<std::size_t>(i) * 3;
    const float luma = 0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2];
    const float scaled = luma * static_cast<float>(kLumaBins);
    const int32_t bin = scaled >= kLumaBins - 1 ? kLumaBins - 1 : scaled > 0.0f ? static_cast<int32_t>(scaled) : 0;
    ++scratch.frameHistogram[bin];
    if (isPerson(mask[i])) {
      ++scratch.personHistogram[bin];
      ++personCount;
    }
  }
  for (int k = 0; k < 3; ++k) {
    result.frameLum[k] = lumaPercentile(scratch.frameHistogram, n, kLumaFractions[k]);
  }
  for (int k = 0; k < 3; ++k) {
    // A handful of stray pixels says nothing about the person's exposure.
    result.personLum[k] = personCount > n / 400
                              ? lumaPercentile(scratch.personHistogram, personCount, kLumaFractions[k])
                              : result.frameLum[k];
  }
  result.inputHasAlpha = transparentCount > n / 200;
  result.coverage = static_cast<float>(static_cast<double>(personCount) / n);

  result.hasFace = false;
  std::fill(std::begin(result.face), std::end(result.face), 0.0f);
  result.faceScore = 0.0f;

  result.hasPerson = person.size > n / 400;
  if (!result.hasPerson) {
    const SubjectResult defaults;
    std::copy(std::begin(defaults.box), std::end(defaults.box), result.box);
    std::copy(std::begin(defaults.head), std::end(defaults.head), result.head);
    return false;
  }
  // Rows count from the top, picture y from the bottom.
  result.box[0] = static_cast<float>(static_cast<double>(person.colMin) / width);
  result.box[1] = static_cast<float>(1.0 - static_cast<double>(person.rowMax + 1) / height);
  result.box[2] = static_cast<float>(static_cast<double>(person.colMax + 1) / width);
  result.box[3] = static_cast<float>(1.0 - static_cast<double>(person.rowMin) / height);
  estimateHead(person, scratch.labels.data(), width, height, result.head);
  return true;
}

float lumaPercentile(const int32_t* histogram, int32_t total, double q) {
  // The target count truncates total * q computed in double, never below 1.
  const int64_t target = std::max<int64_t>(1, static_cast<int64_t>(std::trunc(static_cast<double>(total) * q)));
  int64_t count = 0;
  for (int32_t j = 0; j < kLumaBins; ++j) {
    count += histogram[j];
    if (count >= target) return (static_cast<float>(j) + 0.5f) / static_cast<float>(kLumaBins);
  }
  return 1.0f;
}

void maskToBytes(const float* mask, int32_t width, int32_t height, std::uint8_t* bytes) {
  for (int32_t r = 0; r < height; ++r) {
    const float* src = mask + static_cast<std::size_t>(r) * width;
    std::uint8_t* dst = bytes + static_cast<std::size_t>(height - 1 - r) * width;
    for (int32_t x = 0; x < width; ++x) {
      const float v = src[x];
      // Written so that NaN clamps to 0 as well.
      const float scaled = 255.0f * (v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f);
      // scaled is non-negative and its fraction is exact, so this rounds
      // halves away from zero without a library call per pixel.
      const int32_t whole = static_cast<int32_t>(scaled);
      dst[x] = static_cast<std::uint8_t>(whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0));
    }
  }
}

}  // namespace fx
