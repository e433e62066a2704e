#include "subject/segmentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bit of a pixel code that marks a person pixel; the low bits hold its luma bin.
constexpr std::uint8_t kPersonBit = 64;

// Pixel code of pixels begin..end-1 of a row: the luma bin, trunc(luma * 64)
// clamped to 0..63 (NaN gives 0), plus kPersonBit for a person pixel. `px`
// is the row's network input, `m` its mask.
void rowCodes(const float* px, const float* m, int32_t begin, int32_t end, std::uint8_t* codes) {
  for (int32_t x = begin; x < end; ++x) {
    const float* p = px + 3 * static_cast<std::size_t>(x);
    const float luma = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    const float scaled = luma * static_cast<float>(kLumaBins);
    const float low = scaled > 0.0f ? scaled : 0.0f;
    const int32_t bin = static_cast<int32_t>(low < kLumaBins - 1 ? low : kLumaBins - 1);
    codes[x] = static_cast<std::uint8_t>(bin | (isPerson(m[x]) ? kPersonBit : 0));
  }
}

// One byte of the mask texture: round(255 * clamp(v, 0, 1)), halves away
// from zero, NaN as 0.
std::uint8_t maskByte(float v) {
  const float low = v > 0.0f ? v : 0.0f;
  const float scaled = 255.0f * (low < 1.0f ? low : 1.0f);
  // scaled is non-negative and its fraction is exact, so this rounds halves
  // away from zero without a library call.
  const int32_t whole = static_cast<int32_t>(scaled);
  return static_cast<std::uint8_t>(whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

#if defined(__SSE2__)
// Vector versions of this file's per-pixel loops for x86-64, where SSE2 is
// always there: the same float operations in the same order, several pixels
// at a time, so the results are identical. Each returns how many pixels of
// the row it did; the scalar loop does the rest.

// Converts pixels four at a time, each with one division of all its
// channels by 255 (the same correctly rounded quotient as byte / 255 in
// scalar code), and stores every pixel as four floats: its alpha lands on the
// next pixel's red, which the next store overwrites, and the last pixel's on
// the float after the row.
int32_t fillRowSse2(const std::uint8_t* src, int32_t limit, float* dst, int32_t& transparent) {
  const __m128 k255 = _mm_set1_ps(255.0f);
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 4 <= limit; x += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    const __m128i low = _mm_unpacklo_epi8(four, zero);
    const __m128i high = _mm_unpackhi_epi8(four, zero);
    float* out = dst + 3 * x;
    _mm_storeu_ps(out, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), k255));
    _mm_storeu_ps(out + 3, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)), k255));
    _mm_storeu_ps(out + 6, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), k255));
    _mm_storeu_ps(out + 9, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)), k255));
    // The top bit of each alpha byte is set exactly when alpha >= 128.
    const int32_t opaque = _mm_movemask_epi8(four) & 0x8888;
    transparent += 4 - ((opaque >> 3 & 1) + (opaque >> 7 & 1) + (opaque >> 11 & 1) + (opaque >> 15 & 1));
  }
  return x;
}

// Blends pixels begin..end-1 eight at a time, adding |v - p| of pixel i to
// lane i % 8 as the scalar loop does (begin is a multiple of 8).
std::size_t blendSse2(const float* networkMask, float* previous, float* mask, std::size_t begin, std::size_t end,
                      float lanes[8]) {
  const __m128 kAbs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 kTwo = _mm_set1_ps(2.0f);
  const __m128 kOne = _mm_set1_ps(1.0f);
  const __m128 kMove = _mm_set1_ps(0.65f);
  const __m128 kLeast = _mm_set1_ps(0.35f);
  __m128 low = _mm_loadu_ps(lanes);
  __m128 high = _mm_loadu_ps(lanes + 4);
  const auto four = [&](std::size_t i, __m128& sum) {
    const __m128 v = _mm_loadu_ps(networkMask + i);
    const __m128 p = _mm_loadu_ps(previous + i);
    const __m128 change = _mm_sub_ps(v, p);
    sum = _mm_add_ps(sum, _mm_and_ps(change, kAbs));
    const __m128 confidence = _mm_and_ps(_mm_sub_ps(_mm_mul_ps(kTwo, v), kOne), kAbs);
    const __m128 blended = _mm_add_ps(p, _mm_mul_ps(change, _mm_add_ps(_mm_mul_ps(confidence, kMove), kLeast)));
    _mm_storeu_ps(mask + i, blended);
    _mm_storeu_ps(previous + i, blended);
  };
  std::size_t i = begin;
  for (; i + 8 <= end; i += 8) {
    four(i, low);
    four(i + 4, high);
  }
  _mm_storeu_ps(lanes, low);
  _mm_storeu_ps(lanes + 4, high);
  return i;
}

int32_t rowCodesSse2(const float* px, const float* m, int32_t width, std::uint8_t* codes) {
  const __m128 kRed = _mm_set1_ps(0.2126f);
  const __m128 kGreen = _mm_set1_ps(0.7152f);
  const __m128 kBlue = _mm_set1_ps(0.0722f);
  const __m128 kScale = _mm_set1_ps(static_cast<float>(kLumaBins));
  const __m128 kTopBin = _mm_set1_ps(static_cast<float>(kLumaBins - 1));
  const __m128 kHalf = _mm_set1_ps(0.5f);
  const __m128i kPerson = _mm_set1_epi32(kPersonBit);
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    // r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3 -> r0..r3, g0..g3, b0..b3
    const __m128 a = _mm_loadu_ps(px + 3 * x);
    const __m128 b = _mm_loadu_ps(px + 3 * x + 4);
    const __m128 c = _mm_loadu_ps(px + 3 * x + 8);
    const __m128 red = _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 0, 0)),
                                      _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 green = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                        _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 blue = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                                       _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 luma =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(kRed, red), _mm_mul_ps(kGreen, green)), _mm_mul_ps(kBlue, blue));
    // max(s, 0) gives 0 for NaN, as the scalar select does.
    const __m128 low = _mm_max_ps(_mm_mul_ps(luma, kScale), _mm_setzero_ps());
    const __m128i bin = _mm_cvttps_epi32(_mm_min_ps(low, kTopBin));
    const __m128i person = _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(_mm_loadu_ps(m + x), kHalf)), kPerson);
    const __m128i code = _mm_or_si128(bin, person);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(code, code), _mm_setzero_si128());
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(codes + x, &four, sizeof four);
  }
  return x;
}

int32_t rowBytesSse2(const float* src, int32_t width, std::uint8_t* dst) {
  const __m128 kOne = _mm_set1_ps(1.0f);
  const __m128 k255 = _mm_set1_ps(255.0f);
  const __m128 kHalf = _mm_set1_ps(0.5f);
  const auto four = [&](const float* v) {
    const __m128 scaled = _mm_mul_ps(k255, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(v), _mm_setzero_ps()), kOne));
    const __m128i whole = _mm_cvttps_epi32(scaled);
    // The comparison is all ones (-1) where the fraction is at least one half.
    const __m128 up = _mm_cmpge_ps(_mm_sub_ps(scaled, _mm_cvtepi32_ps(whole)), kHalf);
    return _mm_sub_epi32(whole, _mm_castps_si128(up));
  };
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i low = _mm_packs_epi32(four(src + x), four(src + x + 4));
    const __m128i high = _mm_packs_epi32(four(src + x + 8), four(src + x + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(low, high));
  }
  return x;
}
#endif

// One pass over the rows: every pixel's luma bin, counted in the histograms,
// and the person runs of every row, collected in index order of their first
// pixel.
//
// Luma is computed in float from the network input, so it sees exactly the
// values the network saw. A row's pixel codes are worked out first, four at a
// time where the CPU allows; then each code is counted once in a histogram of
// 128 bins that holds both histograms, in four interleaved copies
// (neighbouring pixels mostly share a bin, and one copy would make every
// increment wait for the previous one); then the runs are read from the
// person bits, eight pixels at a time where nothing changes.
void scanRows(const float* input, const float* mask, int32_t width, int32_t height, SegmentationScratch& scratch) {
  // A row holds at most (width + 1) / 2 runs; reserving that many keeps the
  // collection allocation-free once the size is stable.
  std::vector<PersonRun>& runs = scratch.runs;
  runs.clear();
  runs.reserve(static_cast<std::size_t>(height) * static_cast<std::size_t>((width + 1) / 2));
  scratch.rowRuns.resize(static_cast<std::size_t>(height) + 1);
  scratch.rowCodes.resize(static_cast<std::size_t>(width));
  std::uint8_t* codes = scratch.rowCodes.data();
  int32_t counts[4][2 * kLumaBins] = {};

  for (int32_t row = 0; row < height; ++row) {
    const float* px = input + static_cast<std::size_t>(row) * width * 3;
    const float* m = mask + static_cast<std::size_t>(row) * width;
#if defined(__SSE2__)
    rowCodes(px, m, rowCodesSse2(px, m, width, codes), width, codes);
#else
    rowCodes(px, m, 0, width, codes);
#endif
    for (int32_t x = 0; x < width; ++x) ++counts[x & 3][codes[x]];

    scratch.rowRuns[static_cast<std::size_t>(row)] = static_cast<int32_t>(runs.size());
    const auto person = [&](int32_t x) { return (codes[x] & kPersonBit) != 0; };
    // Skips eight pixels at a time while all of them are (want = true) or
    // are not (want = false) person pixels.
    const auto skip = [&](int32_t x, bool want) {
      constexpr std::uint64_t kBits = 0x0101010101010101ull * kPersonBit;
      const std::uint64_t expected = want ? kBits : 0;
      for (; x + 8 <= width; x += 8) {
        std::uint64_t word;
        std::memcpy(&word, codes + x, sizeof word);
        if ((word & kBits) != expected) break;
      }
      while (x < width && person(x) == want) ++x;
      return x;
    };
    for (int32_t x = skip(0, false); x < width; x = skip(x, false)) {
      const int32_t first = x;
      x = skip(x, true);
      runs.push_back({row, first, x - 1, 0});
    }
  }
  scratch.rowRuns[static_cast<std::size_t>(height)] = static_cast<int32_t>(runs.size());

  for (int32_t j = 0; j < kLumaBins; ++j) {
    int32_t person = 0;
    int32_t other = 0;
    for (int k = 0; k < 4; ++k) {
      other += counts[k][j];
      person += counts[k][j | kPersonBit];
    }
    scratch.personHistogram[j] = person;
    scratch.frameHistogram[j] = person + other;
  }
}

// 4-connected components of the person pixels, labelled from 1 in the order
// their first pixel comes in the picture. Only a strictly larger component
// replaces the best, so of equal sizes the earlier one wins.
//
// A flood fill with an explicit stack over runs instead of pixels: two runs
// in neighbouring rows touch when their columns overlap. A run is labelled
// when it is pushed, so it is pushed once and the stack never holds more than
// all runs. The components, their sizes and extents are those of a pixel
// fill.
Component largestComponent(int32_t height, SegmentationScratch& scratch) {
  PersonRun* runs = scratch.runs.data();
  const int32_t* rowRuns = scratch.rowRuns.data();
  const int32_t runCount = rowRuns[height];
  // Sized by the reserved run capacity, which depends only on the picture
  // size, so a frame with more runs than the last one allocates nothing.
  scratch.stack.resize(scratch.runs.capacity());
  int32_t* stack = scratch.stack.data();
  Component best;
  int32_t nextLabel = 0;
  // Runs are in index order of their first pixels, so the first unlabelled
  // run holds the first pixel of a new component.
  for (int32_t seed = 0; seed < runCount; ++seed) {
    if (runs[seed].label != 0) continue;
    Component c;
    c.label = ++nextLabel;
    c.rowMin = c.rowMax = runs[seed].row;
    c.colMin = runs[seed].first;
    c.colMax = runs[seed].last;
    runs[seed].label = c.label;
    int32_t top = 0;
    stack[top++] = seed;
    while (top > 0) {
      const PersonRun run = runs[stack[--top]];
      c.size += run.last - run.first + 1;
      c.rowMin = std::min(c.rowMin, run.row);
      c.rowMax = std::max(c.rowMax, run.row);
      c.colMin = std::min(c.colMin, run.first);
      c.colMax = std::max(c.colMax, run.last);
      for (const int32_t next : {run.row - 1, run.row + 1}) {
        if (next < 0 || next >= height) continue;
        // The neighbour row's runs are sorted and disjoint: skip those that
        // end left of this run, then take those that start before it ends.
        PersonRun* k = std::partition_point(runs + rowRuns[next], runs + rowRuns[next + 1],
                                            [&](const PersonRun& r) { return r.last < run.first; });
        for (; k != runs + rowRuns[next + 1] && k->first <= run.last; ++k) {
          if (k->label != 0) continue;
          k->label = c.label;
          stack[top++] = static_cast<int32_t>(k - runs);
        }
      }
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
void estimateHead(const Component& person, const SegmentationScratch& scratch, int32_t width, int32_t height,
                  float head[3]) {
  const int32_t bh = person.rowMax - person.rowMin + 1;
  const double f = height < width ? 0.1 : 0.08;
  const int32_t band = static_cast<int32_t>(std::trunc(f * bh)) + 2;
  const int32_t bandEnd = std::min(person.rowMin + band - 1, person.rowMax);
  int64_t count = 0;
  int64_t columnSum = 0;
  int32_t widest = 0;
  // Every run of the person lies within its columns colMin..colMax.
  for (int32_t row = person.rowMin; row <= bandEnd; ++row) {
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t k = scratch.rowRuns[static_cast<std::size_t>(row)];
         k < scratch.rowRuns[static_cast<std::size_t>(row) + 1]; ++k) {
      const PersonRun& run = scratch.runs[static_cast<std::size_t>(k)];
      if (run.label != person.label) continue;
      const int64_t length = run.last - run.first + 1;
      if (first < 0) first = run.first;
      last = run.last;
      count += length;
      columnSum += (int64_t{run.first} + run.last) * length / 2;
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
#if defined(__SSE2__)
    // The vector loop writes one float past its last pixel, into the next
    // tensor row, which is filled after this one; only the last row must
    // leave its last pixel to the scalar loop.
    int32_t x = fillRowSse2(src, r + 1 < height ? width : width - 1, dst, transparent);
#else
    int32_t x = 0;
#endif
    for (; x < width; ++x) {
      const std::uint8_t* p = src + 4 * static_cast<std::size_t>(x);
      float* out = dst + 3 * static_cast<std::size_t>(x);
      // All four bytes are read before any float is written: a float store
      // could otherwise alias them and force them to be read again.
      const std::uint8_t red = p[0], green = p[1], blue = p[2], alpha = p[3];
      transparent += alpha < 128;
      out[0] = kByteToUnit[red];
      out[1] = kByteToUnit[green];
      out[2] = kByteToUnit[blue];
    }
  }
  return transparent;
}

float blendMask(const float* networkMask, int32_t width, int32_t height, SegmentationScratch& scratch) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  const bool blend = width == scratch.previousWidth && height == scratch.previousHeight;
  scratch.mask.resize(n);
  scratch.previousMask.resize(n);
  float* mask = scratch.mask.data();
  float* previous = scratch.previousMask.data();
  scratch.previousWidth = width;
  scratch.previousHeight = height;
  if (!blend) {
    std::copy(networkMask, networkMask + n, mask);
    std::copy(networkMask, networkMask + n, previous);
    return 0.0f;
  }
  // The absolute changes are summed in eight float lanes over stretches of
  // 256 pixels, and the lanes in double: a fixed order, so every build gives
  // the same mean, a few float roundings from exact, and the loop can use
  // vector registers.
  constexpr std::size_t kLanes = 8;
  constexpr std::size_t kStretch = 256;
  double sum = 0.0;
  for (std::size_t begin = 0; begin < n; begin += kStretch) {
    const std::size_t end = std::min(n, begin + kStretch);
    float lanes[kLanes] = {};
#if defined(__SSE2__)
    std::size_t i = blendSse2(networkMask, previous, mask, begin, end, lanes);
#else
    std::size_t i = begin;
#endif
    for (; i < end; ++i) {
      const float v = networkMask[i];
      const float p = previous[i];
      lanes[i % kLanes] += std::fabs(v - p);
      // A confident new value (near 0 or 1) is taken almost whole, an
      // uncertain one (near 0.5) moves only 35 % of the way: a flickering
      // edge settles.
      const float blended = p + (v - p) * (std::fabs(2.0f * v - 1.0f) * 0.65f + 0.35f);
      mask[i] = blended;
      previous[i] = blended;
    }
    for (float lane : lanes) sum += lane;
  }
  return static_cast<float>(sum / static_cast<double>(n));
}

bool measureSubject(const float* input, int32_t width, int32_t height, int32_t transparentCount,
                    SegmentationScratch& scratch, SubjectResult& result) {
  const int32_t n = width * height;
  scanRows(input, scratch.mask.data(), width, height, scratch);
  const Component person = largestComponent(height, scratch);

  int32_t personCount = 0;
  for (int32_t j = 0; j < kLumaBins; ++j) personCount += scratch.personHistogram[j];
  for (int k = 0; k < 3; ++k) {
    result.frameLum[k] = lumaPercentile(scratch.frameHistogram, n, kLumaFractions[k]);
  }
  for (int k = 0; k < 3; ++k) {
    // A handful of stray pixels says nothing about the person's exposure.
    result.personLum[k] = countsAsPerson(personCount, n)
                              ? lumaPercentile(scratch.personHistogram, personCount, kLumaFractions[k])
                              : result.frameLum[k];
  }
  result.inputHasAlpha = transparentCount > n / 200;
  result.coverage = static_cast<float>(static_cast<double>(personCount) / n);

  result.hasFace = false;
  std::fill(std::begin(result.face), std::end(result.face), 0.0f);
  result.faceScore = 0.0f;

  result.hasPerson = countsAsPerson(person.size, n);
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
  estimateHead(person, scratch, width, height, result.head);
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
#if defined(__SSE2__)
    int32_t x = rowBytesSse2(src, width, dst);
#else
    int32_t x = 0;
#endif
    for (; x < width; ++x) dst[x] = maskByte(src[x]);
  }
}

}  // namespace fx
