/*
 * Moves an 8-bit mask forward by sampling it backwards: each output pixel looks up where its
 * content came from. predictMask first has personMotion smooth the per-region motion towards the
 * regions the mask covers. If the resulting vectors are all equal, shiftMask applies one shift
 * with weights computed once per column and row; otherwise the vectors are interpolated for each
 * pixel. No state is kept between calls, and the working arrays have fixed sizes, so the width
 * must not exceed kMotionMaxWidth.
 */
#include "subject/mask_warp.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fx {

namespace {

// Least summed squared mask coverage around a region for the person's
// motion to count there (a tenth of one region covered).
constexpr float kMinPersonWeight = 0.01f;

}  // namespace

namespace {

// out(p) = mask(p - (dx, dy)), bilinear, samples beyond the mask repeating its
// edge: the same as the general warp with one vector, in fixed weights.
void shiftMask(const std::uint8_t* mask, int32_t width, int32_t height, float dx, float dy, std::uint8_t* out) {
  if (dx == 0.0f && dy == 0.0f) {
    std::memcpy(out, mask, static_cast<size_t>(width) * static_cast<size_t>(height));
    return;
  }
  const float maxX = static_cast<float>(width - 1);
  const float maxY = static_cast<float>(height - 1);
  // Columns: the source pair and weight per output column (edges clamped).
  std::array<int32_t, kMotionMaxWidth> x0s, x1s;
  std::array<float, kMotionMaxWidth> fxs;
  for (int32_t x = 0; x < width; ++x) {
    // Clamping before the cast keeps the value non-negative, so truncation is a floor. With dx =
    // 2.25, output column 10 samples 7.75: columns 7 and 8, weight 0.75 on the latter.
    const float sx = std::clamp(static_cast<float>(x) - dx, 0.0f, maxX);
    x0s[x] = static_cast<int32_t>(sx);
    x1s[x] = std::min(x0s[x] + 1, width - 1);
    fxs[x] = sx - static_cast<float>(x0s[x]);
  }
  for (int32_t y = 0; y < height; ++y) {
    const float sy = std::clamp(static_cast<float>(y) - dy, 0.0f, maxY);
    const int32_t y0 = static_cast<int32_t>(sy);
    const int32_t y1 = std::min(y0 + 1, height - 1);
    const float fy = sy - static_cast<float>(y0);
    const std::uint8_t* m0 = mask + static_cast<size_t>(y0) * width;
    const std::uint8_t* m1 = mask + static_cast<size_t>(y1) * width;
    std::uint8_t* o = out + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const float top = m0[x0s[x]] + (m0[x1s[x]] - m0[x0s[x]]) * fxs[x];
      const float bottom = m1[x0s[x]] + (m1[x1s[x]] - m1[x0s[x]]) * fxs[x];
      // Interpolating between bytes stays within 0..255, so adding 0.5 rounds to nearest without
      // overflowing the byte.
      o[x] = static_cast<std::uint8_t>(top + (bottom - top) * fy + 0.5f);
    }
  }
}

}  // namespace

float leadIntervals(double leadSeconds, double intervalSeconds) {
  // Negated comparisons send NaN to 0 as well. A lead of 0.1 s over a 0.04 s interval gives 2.5;
  // 0.2 s would give 5 and is capped at 4.
  if (!(intervalSeconds > 0.0) || !(leadSeconds > 0.0)) return 0.0f;
  return static_cast<float>(std::min(leadSeconds / intervalSeconds, static_cast<double>(kMaxLeadIntervals)));
}

void personMotion(const std::uint8_t* mask, int32_t width, int32_t height, const MotionEstimate& motion,
                  MotionVector* field) {
  const MotionGrid grid = motion.grid(width, height);
  const int32_t regions = grid.regions();
  std::array<float, kMotionMaxRegions> cover{};
  for (int32_t r = 0; r < regions; ++r) {
    const GridRect rect = grid.region(r, MotionLevel::Full);
    std::uint32_t sum = 0;
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
      const std::uint8_t* row = mask + static_cast<size_t>(y) * width;
      for (int32_t x = rect.x0; x < rect.x1; ++x) sum += row[x];
    }
    // Coverage runs from 0 (no mask) to 1 (every pixel 255); the max keeps an empty region from
    // dividing by zero.
    cover[r] = static_cast<float>(sum) / (255.0f * static_cast<float>(std::max(rect.area(), 1)));
  }
  // A second pass is needed because a region also reads the coverage of neighbours that come after
  // it.
  for (int32_t r = 0; r < regions; ++r) {
    const int32_t c = r % motion.gridColumns;
    const int32_t row = r / motion.gridColumns;
    float wsum = 0.0f, vx = 0.0f, vy = 0.0f;
    for (int32_t j = std::max(row - 1, 0); j <= std::min(row + 1, motion.gridRows - 1); ++j) {
      for (int32_t i = std::max(c - 1, 0); i <= std::min(c + 1, motion.gridColumns - 1); ++i) {
        // Squaring favours well covered regions. A still region covered 0.2 beside one fully
        // covered and moving 4 pixels gets 4 / 1.04, about 3.85; plain coverage would give only
        // 3.33.
        const float w = cover[j * motion.gridColumns + i] * cover[j * motion.gridColumns + i];
        wsum += w;
        vx += w * motion.region(i, j).dx;
        vy += w * motion.region(i, j).dy;
      }
    }
    // The threshold also keeps the division away from a zero weight sum.
    field[r] = wsum > kMinPersonWeight ? MotionVector{vx / wsum, vy / wsum} : motion.regions[r];
  }
}

void predictMask(const std::uint8_t* mask, int32_t width, int32_t height, const MotionEstimate& motion, float intervals,
                 std::uint8_t* out) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // This must come before personMotion, which needs a valid estimate of the mask's size. The
  // negated test treats a NaN lead as no lead.
  if (!motion.valid || motion.cut || width != motion.width || height != motion.height || !(intervals > 0.0f) ||
      motion.gridColumns < 1 || motion.gridRows < 1) {
    std::memcpy(out, mask, n);
    return;
  }
  // The cap is applied again here because `intervals` need not come from leadIntervals.
  const float lead = std::min(intervals, kMaxLeadIntervals);
  // Region centres in analysis pixels; between two centres the motion is
  // interpolated linearly, beyond the outer ones it is held.
  const MotionGrid grid = motion.grid(width, height);
  std::array<float, kMotionGridColumns> cx;
  std::array<float, kMotionMaxGridRows> cy;
  for (int32_t c = 0; c < grid.columns; ++c) cx[c] = grid.centreX(c);
  for (int32_t r = 0; r < grid.rows; ++r) cy[r] = grid.centreY(r);
  std::array<MotionVector, kMotionMaxRegions> field;
  personMotion(mask, width, height, motion, field.data());
  const int32_t regions = grid.regions();

  // One motion for the whole mask (a pan, a still picture): a plain shift.
  bool uniformField = true;
  // The comparison is exact: vectors that differ even by rounding take the general path below,
  // which handles them too. A single region counts as uniform.
  for (int32_t r = 1; r < regions; ++r) {
    uniformField = uniformField && field[r].dx == field[0].dx && field[r].dy == field[0].dy;
  }
  if (uniformField) {
    shiftMask(mask, width, height, lead * field[0].dx, lead * field[0].dy, out);
    return;
  }

  // Finds the centres on either side of p and the weight t of the second. For centres 16 and 48, p
  // = 24.5 gives t = 8.5 / 32, about 0.27. Before the first centre the clamp makes t 0; from the
  // last one on, both indices are equal and t is 0 without dividing by zero.
  auto span = [](const float* centres, int32_t count, float p, int32_t& i0, int32_t& i1, float& t) {
    i0 = 0;
    while (i0 + 1 < count && centres[i0 + 1] <= p) ++i0;
    i1 = std::min(i0 + 1, count - 1);
    t = i1 == i0 ? 0.0f : std::clamp((p - centres[i0]) / (centres[i1] - centres[i0]), 0.0f, 1.0f);
  };
  // The field interpolated along x once per row of regions, already scaled
  // by the lead; per pixel only the interpolation between two rows is left.
  std::array<std::array<float, kMotionMaxWidth>, kMotionMaxGridRows> fieldX, fieldY;
  for (int32_t x = 0; x < width; ++x) {
    int32_t c0 = 0, c1 = 0;
    float tx = 0.0f;
    // Centres are compared with the middle of the pixel, hence the half; the sampling further down
    // works on whole pixel indices and needs none.
    span(cx.data(), motion.gridColumns, static_cast<float>(x) + 0.5f, c0, c1, tx);
    for (int32_t r = 0; r < motion.gridRows; ++r) {
      const MotionVector& a = field[r * motion.gridColumns + c0];
      const MotionVector& b = field[r * motion.gridColumns + c1];
      fieldX[r][x] = lead * (a.dx + (b.dx - a.dx) * tx);
      fieldY[r][x] = lead * (a.dy + (b.dy - a.dy) * tx);
    }
  }

  const float maxX = static_cast<float>(width - 1);
  const float maxY = static_cast<float>(height - 1);
  for (int32_t y = 0; y < height; ++y) {
    int32_t r0 = 0, r1 = 0;
    float ty = 0.0f;
    span(cy.data(), motion.gridRows, static_cast<float>(y) + 0.5f, r0, r1, ty);
    const float* ax = fieldX[r0].data();
    const float* bx = fieldX[r1].data();
    const float* ay = fieldY[r0].data();
    const float* by = fieldY[r1].data();
    std::uint8_t* o = out + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      // The vector is the one at the output pixel, not at its source, so every output pixel is
      // written exactly once and no holes open where neighbouring vectors diverge.
      const float sx = std::clamp(static_cast<float>(x) - (ax[x] + (bx[x] - ax[x]) * ty), 0.0f, maxX);
      const float sy = std::clamp(static_cast<float>(y) - (ay[x] + (by[x] - ay[x]) * ty), 0.0f, maxY);
      const int32_t x0 = static_cast<int32_t>(sx);
      const int32_t y0 = static_cast<int32_t>(sy);
      // On the last column or row both indices coincide, which repeats the edge instead of reading
      // past it.
      const int32_t x1 = std::min(x0 + 1, width - 1);
      const int32_t y1 = std::min(y0 + 1, height - 1);
      const float fx = sx - static_cast<float>(x0);
      const float fy = sy - static_cast<float>(y0);
      // The source rows can lie on either side of the row being written, so working in place would
      // read pixels that had already been moved.
      const std::uint8_t* m0 = mask + static_cast<size_t>(y0) * width;
      const std::uint8_t* m1 = mask + static_cast<size_t>(y1) * width;
      const float top = m0[x0] + (m0[x1] - m0[x0]) * fx;
      const float bottom = m1[x0] + (m1[x1] - m1[x0]) * fx;
      o[x] = static_cast<std::uint8_t>(top + (bottom - top) * fy + 0.5f);
    }
  }
}

}  // namespace fx
