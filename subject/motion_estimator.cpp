#include "subject/motion_estimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace fx {

namespace {

constexpr int32_t kMinSide = 16;
// Coarse search: every shift of up to 6 quarter pixels (24 analysis pixels)
// each way between two analysis images.
constexpr int32_t kCoarseRange = 6;
constexpr int32_t kCoarseSide = 2 * kCoarseRange + 1;
constexpr int32_t kCoarseCandidates = kCoarseSide * kCoarseSide;
// A shift replaces "no motion" only when it explains the picture this much
// better: noise on a still picture must not read as motion.
constexpr float kGlobalGain = 0.08f;
// A region leaves the global shift only when its own is this much better,
// relatively and in mean luma levels.
constexpr float kRegionGain = 0.15f;
constexpr float kRegionMinDifference = 1.0f;
// A region shift needs at least this share of the region inside the image.
constexpr int32_t kMinOverlapShare = 2;  // 1/2
// Unrelated pictures: little better at the best shift than at any shift, and
// a large difference left after it (mean luma levels, quarter size).
constexpr float kCutConfidence = 0.35f;
constexpr float kCutResidual = 6.0f;
// "Well away" from the best shift, in half-size pixels (8 analysis pixels).
constexpr int32_t kAwayShift = 4;

// Luma, 0..255 scaled by 4 (so that the 2x2 mean keeps its fractions).
inline int32_t luma4(const std::uint8_t* px) {
  return (px[0] * 306 + px[1] * 601 + px[2] * 117 + 128) >> 8;
}

// Sum of |cur(p + (u, v)) - prev(p)| over the pixels p of r whose shifted
// place lies inside the image; `count` gets their number.
std::int64_t sadRect(const std::int16_t* prev, const std::int16_t* cur, int32_t w, int32_t h, GridRect r, int32_t u,
                     int32_t v, int32_t& count) {
  const int32_t x0 = std::max(r.x0, -u);
  const int32_t x1 = std::min(r.x1, w - u);
  const int32_t y0 = std::max(r.y0, -v);
  const int32_t y1 = std::min(r.y1, h - v);
  count = 0;
  if (x0 >= x1 || y0 >= y1) return 0;
  std::int64_t sum = 0;
  for (int32_t y = y0; y < y1; ++y) {
    const std::int16_t* a = prev + static_cast<std::ptrdiff_t>(y) * w;
    const std::int16_t* b = cur + static_cast<std::ptrdiff_t>(y + v) * w + u;
    int32_t row = 0;
    for (int32_t x = x0; x < x1; ++x) row += std::abs(b[x] - a[x]);
    sum += row;
  }
  count = (x1 - x0) * (y1 - y0);
  return sum;
}

// Mean absolute difference at shift (u, v), luma levels; a huge value when
// fewer than minCount pixels overlap.
float meanSad(const std::int16_t* prev, const std::int16_t* cur, int32_t w, int32_t h, GridRect r, int32_t u, int32_t v,
              int32_t minCount) {
  int32_t count = 0;
  const std::int64_t sum = sadRect(prev, cur, w, h, r, u, v, count);
  if (count < std::max(minCount, 1)) return 1e30f;
  return static_cast<float>(sum) / (4.0f * static_cast<float>(count));
}

// Offset of a parabola's minimum through three equally spaced values, within
// half a step.
float parabolaOffset(float left, float centre, float right) {
  const float curvature = left - 2.0f * centre + right;
  if (!(curvature > 1e-6f) || left > 1e29f || right > 1e29f) return 0.0f;
  return std::clamp(0.5f * (left - right) / curvature, -0.5f, 0.5f);
}

// Refines an integer shift at half size by up to two pixels each way (the
// coarse shift is within one half pixel of the truth, plus its rounding), then
// to a fraction of a pixel; returns the shift in analysis pixels and the mean
// difference at the best integer shift.
MotionVector refineAt(const std::int16_t* prev, const std::int16_t* cur, int32_t w, int32_t h, GridRect r, int32_t u0,
                      int32_t v0, float& bestMean) {
  const int32_t minCount = r.area() / kMinOverlapShare;
  constexpr int32_t kReach = 2;
  constexpr int32_t kSide = 2 * kReach + 1;
  float s[kSide][kSide];
  for (int32_t j = 0; j < kSide; ++j) {
    for (int32_t i = 0; i < kSide; ++i) {
      s[j][i] = meanSad(prev, cur, w, h, r, u0 + i - kReach, v0 + j - kReach, minCount);
    }
  }
  int32_t bi = kReach, bj = kReach;
  for (int32_t j = 0; j < kSide; ++j) {
    for (int32_t i = 0; i < kSide; ++i) {
      if (s[j][i] < s[bj][bi]) bi = i, bj = j;
    }
  }
  bestMean = s[bj][bi];
  float fx = 0.0f, fy = 0.0f;
  // The fraction only where the best has neighbours on both sides.
  if (bi > 0 && bi < kSide - 1) fx = parabolaOffset(s[bj][bi - 1], s[bj][bi], s[bj][bi + 1]);
  if (bj > 0 && bj < kSide - 1) fy = parabolaOffset(s[bj - 1][bi], s[bj][bi], s[bj + 1][bi]);
  return MotionVector{2.0f * (static_cast<float>(u0 + bi - kReach) + fx),
                      2.0f * (static_cast<float>(v0 + bj - kReach) + fy)};
}

// Mean absolute difference between the previous image and the current one
// sampled at p + v (v in analysis pixels, bilinear at half size), over the
// pixels whose shifted place lies inside; luma levels.
float residualAt(const std::int16_t* prev, const std::int16_t* cur, int32_t w, int32_t h, MotionVector v) {
  const float u = 0.5f * v.dx;
  const float t = 0.5f * v.dy;
  const int32_t iu = static_cast<int32_t>(std::floor(u));
  const int32_t it = static_cast<int32_t>(std::floor(t));
  const float fu = u - static_cast<float>(iu);
  const float ft = t - static_cast<float>(it);
  const int32_t x0 = std::max(0, -iu), x1 = std::min(w, w - 1 - iu);
  const int32_t y0 = std::max(0, -it), y1 = std::min(h, h - 1 - it);
  if (x0 >= x1 || y0 >= y1) return 1e30f;
  double sum = 0.0;
  for (int32_t y = y0; y < y1; ++y) {
    const std::int16_t* a = prev + static_cast<std::ptrdiff_t>(y) * w;
    const std::int16_t* b0 = cur + static_cast<std::ptrdiff_t>(y + it) * w + iu;
    const std::int16_t* b1 = b0 + w;
    float row = 0.0f;
    for (int32_t x = x0; x < x1; ++x) {
      const float top = b0[x] + (b0[x + 1] - b0[x]) * fu;
      const float bottom = b1[x] + (b1[x + 1] - b1[x]) * fu;
      row += std::fabs(top + (bottom - top) * ft - static_cast<float>(a[x]));
    }
    sum += row;
  }
  return static_cast<float>(sum / (4.0 * static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0)));
}

}  // namespace

MotionEstimator::MotionEstimator()
    : pyramids_(2),
      coarseSad_(static_cast<size_t>(kMotionMaxRegions) * kCoarseCandidates),
      coarseCount_(static_cast<size_t>(kMotionMaxRegions) * kCoarseCandidates),
      coarseRegion_(kMotionMaxRegions) {
  for (Pyramid& p : pyramids_) {
    p.half.resize(static_cast<size_t>(kMotionMaxWidth / 2) * (kMotionMaxHeight / 2));
    p.quarter.resize(static_cast<size_t>(kMotionMaxWidth / 4) * (kMotionMaxHeight / 4));
  }
}

void MotionEstimator::buildPyramid(const std::uint8_t* rgba, Pyramid& p) {
  // Half size: the 2x2 mean of luma scaled by 4, i.e. the sum of four lumas.
  for (int32_t y = 0; y < halfHeight_; ++y) {
    const std::uint8_t* r0 = rgba + static_cast<std::ptrdiff_t>(2 * y) * grid_.width * 4;
    const std::uint8_t* r1 = r0 + static_cast<std::ptrdiff_t>(grid_.width) * 4;
    std::int16_t* out = p.half.data() + static_cast<std::ptrdiff_t>(y) * halfWidth_;
    for (int32_t x = 0; x < halfWidth_; ++x) {
      const int32_t sum = luma4(r0 + 8 * x) + luma4(r0 + 8 * x + 4) + luma4(r1 + 8 * x) + luma4(r1 + 8 * x + 4);
      out[x] = static_cast<std::int16_t>((sum + 2) >> 2);
    }
  }
  for (int32_t y = 0; y < quarterHeight_; ++y) {
    const std::int16_t* r0 = p.half.data() + static_cast<std::ptrdiff_t>(2 * y) * halfWidth_;
    const std::int16_t* r1 = r0 + halfWidth_;
    std::int16_t* out = p.quarter.data() + static_cast<std::ptrdiff_t>(y) * quarterWidth_;
    for (int32_t x = 0; x < quarterWidth_; ++x) {
      out[x] = static_cast<std::int16_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
    }
  }
}

const MotionEstimate& MotionEstimator::estimate(const std::uint8_t* rgba, int32_t width, int32_t height) {
  MotionEstimate& m = last_;
  m = MotionEstimate();
  if (rgba == nullptr || width < kMinSide || height < kMinSide || width > kMotionMaxWidth ||
      height > kMotionMaxHeight) {
    hasPrevious_ = false;
    return m;
  }
  const bool sameSize = hasPrevious_ && width == grid_.width && height == grid_.height;
  grid_ = MotionGrid::forImage(width, height);
  halfWidth_ = width / 2;
  halfHeight_ = height / 2;
  quarterWidth_ = halfWidth_ / 2;
  quarterHeight_ = halfHeight_ / 2;
  current_ ^= 1;
  buildPyramid(rgba, pyramids_[current_]);
  hasPrevious_ = true;
  m.width = width;
  m.height = height;
  m.gridColumns = grid_.columns;
  m.gridRows = grid_.rows;
  if (!sameSize) return m;

  matchCoarse();
  refine();
  return m;
}

void MotionEstimator::matchCoarse() {
  MotionEstimate& m = last_;
  const Pyramid& prev = pyramids_[current_ ^ 1];
  const Pyramid& cur = pyramids_[current_];
  const int32_t regions = m.gridColumns * m.gridRows;

  // Every region against every coarse shift; the whole picture's difference
  // at a shift is the sum over its regions.
  for (int32_t r = 0; r < regions; ++r) {
    const GridRect rect = grid_.region(r, MotionLevel::Quarter);
    for (int32_t k = 0; k < kCoarseCandidates; ++k) {
      const int32_t u = k % kCoarseSide - kCoarseRange;
      const int32_t v = k / kCoarseSide - kCoarseRange;
      int32_t count = 0;
      coarseSad_[static_cast<size_t>(r) * kCoarseCandidates + k] = static_cast<std::int32_t>(
          sadRect(prev.quarter.data(), cur.quarter.data(), quarterWidth_, quarterHeight_, rect, u, v, count));
      coarseCount_[static_cast<size_t>(r) * kCoarseCandidates + k] = count;
    }
  }

  // Global: the shift with the least mean difference over the picture, unless
  // no motion does nearly as well.
  std::array<float, kCoarseCandidates> globalMean;
  const std::int64_t minGlobalCount = static_cast<std::int64_t>(quarterWidth_) * quarterHeight_ / kMinOverlapShare;
  int32_t best = kCoarseCandidates / 2;  // no motion
  for (int32_t k = 0; k < kCoarseCandidates; ++k) {
    std::int64_t sum = 0, count = 0;
    for (int32_t r = 0; r < regions; ++r) {
      sum += coarseSad_[static_cast<size_t>(r) * kCoarseCandidates + k];
      count += coarseCount_[static_cast<size_t>(r) * kCoarseCandidates + k];
    }
    globalMean[k] = count >= minGlobalCount ? static_cast<float>(sum) / (4.0f * static_cast<float>(count)) : 1e30f;
  }
  for (int32_t k = 0; k < kCoarseCandidates; ++k) {
    if (globalMean[k] < globalMean[best]) best = k;
  }
  const int32_t still = kCoarseCandidates / 2;
  if (!(globalMean[best] < globalMean[still] * (1.0f - kGlobalGain))) best = still;
  const MotionVector global{static_cast<float>(best % kCoarseSide - kCoarseRange),
                            static_cast<float>(best / kCoarseSide - kCoarseRange)};
  m.global = global;

  // Regions keep the global shift unless their own explains them clearly
  // better.
  for (int32_t r = 0; r < regions; ++r) {
    const std::int32_t* sad = &coarseSad_[static_cast<size_t>(r) * kCoarseCandidates];
    const std::int32_t* count = &coarseCount_[static_cast<size_t>(r) * kCoarseCandidates];
    const int32_t area = count[still];
    auto mean = [&](int32_t k) {
      return count[k] * kMinOverlapShare >= area && count[k] > 0
                 ? static_cast<float>(sad[k]) / (4.0f * static_cast<float>(count[k]))
                 : 1e30f;
    };
    int32_t own = best;
    for (int32_t k = 0; k < kCoarseCandidates; ++k) {
      if (mean(k) < mean(own)) own = k;
    }
    // A region that the global shift moves mostly out of the picture cannot
    // be judged against it: it keeps the global shift.
    const float atGlobal = mean(best);
    const bool ownBetter =
        atGlobal < 1e29f && mean(own) < atGlobal * (1.0f - kRegionGain) && atGlobal - mean(own) > kRegionMinDifference;
    const int32_t k = ownBetter ? own : best;
    coarseRegion_[r] = MotionVector{static_cast<float>(k % kCoarseSide - kCoarseRange),
                                    static_cast<float>(k / kCoarseSide - kCoarseRange)};
  }
  m.valid = true;
}

void MotionEstimator::refine() {
  MotionEstimate& m = last_;
  if (!m.valid) return;
  const std::int16_t* prev = pyramids_[current_ ^ 1].half.data();
  const std::int16_t* cur = pyramids_[current_].half.data();
  const GridRect whole{0, 0, halfWidth_, halfHeight_};
  float bestMean = 0.0f;
  const int32_t gu = static_cast<int32_t>(m.global.dx) * 2;
  const int32_t gv = static_cast<int32_t>(m.global.dy) * 2;
  m.global = refineAt(prev, cur, halfWidth_, halfHeight_, whole, gu, gv, bestMean);
  // A still picture stays exactly still: no fraction from noise.
  if (gu == 0 && gv == 0) {
    const float atZero = meanSad(prev, cur, halfWidth_, halfHeight_, whole, 0, 0, 1);
    if (!(bestMean < atZero * (1.0f - kGlobalGain))) m.global = MotionVector{};
  }

  // How well the global shift explains the picture: the difference left at
  // the shift itself (fraction included) against the difference at shifts
  // well away from it, where only unrelated content meets.
  m.residual = residualAt(prev, cur, halfWidth_, halfHeight_, m.global);
  float away = 0.0f;
  int32_t awayCount = 0;
  const int32_t bu = static_cast<int32_t>(std::lround(m.global.dx * 0.5f));
  const int32_t bv = static_cast<int32_t>(std::lround(m.global.dy * 0.5f));
  for (int32_t k = 0; k < 4; ++k) {
    const float a = meanSad(prev, cur, halfWidth_, halfHeight_, whole, bu + ((k & 1) ? kAwayShift : -kAwayShift),
                            bv + ((k & 2) ? kAwayShift : -kAwayShift), halfWidth_ * halfHeight_ / 4);
    if (a < 1e29f) away += a, ++awayCount;
  }
  away = awayCount > 0 ? away / static_cast<float>(awayCount) : 0.0f;
  m.confidence = away > 0.0f ? std::clamp(1.0f - m.residual / away, 0.0f, 1.0f) : 0.0f;
  if (m.confidence < kCutConfidence && m.residual > kCutResidual) {
    m.valid = false;
    m.cut = true;
    m.global = MotionVector{};
    for (MotionVector& v : m.regions) v = MotionVector{};
    return;
  }

  const int32_t regions = m.gridColumns * m.gridRows;
  for (int32_t r = 0; r < regions; ++r) {
    const int32_t u = static_cast<int32_t>(coarseRegion_[r].dx) * 2;
    const int32_t v = static_cast<int32_t>(coarseRegion_[r].dy) * 2;
    const GridRect rect = grid_.region(r, MotionLevel::Half);
    if (u != gu || v != gv) {
      m.regions[r] = refineAt(prev, cur, halfWidth_, halfHeight_, rect, u, v, bestMean);
      continue;
    }
    // A region the coarse search left with the global shift may still move
    // by less than a quarter-size pixel against it (someone walking slowly
    // across a still background: a pixel or two an analysis). Its own
    // refined shift is taken when it explains the region clearly better
    // than the global one, by the coarse search's rule, so noise on a
    // still picture does not read as motion.
    m.regions[r] = m.global;
    float ownMean = 0.0f;
    const MotionVector own = refineAt(prev, cur, halfWidth_, halfHeight_, rect, gu, gv, ownMean);
    const int32_t gx = static_cast<int32_t>(std::lround(m.global.dx * 0.5f));
    const int32_t gy = static_cast<int32_t>(std::lround(m.global.dy * 0.5f));
    const float atGlobal = meanSad(prev, cur, halfWidth_, halfHeight_, rect, gx, gy, rect.area() / kMinOverlapShare);
    if (atGlobal < 1e29f && ownMean < atGlobal * (1.0f - kRegionGain) && atGlobal - ownMean > kRegionMinDifference) {
      m.regions[r] = own;
    }
  }
}

}  // namespace fx
