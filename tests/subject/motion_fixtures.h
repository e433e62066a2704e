// Masks and estimates made by hand for the motion tests.
#pragma once
#include <cstdint>
#include <vector>

#include "subject/motion_estimator.h"

namespace fx {

// A w x h mask, 255 inside x0..x1 x y0..y1, 0 elsewhere.
inline std::vector<std::uint8_t> rectMask(int w, int h, int x0, int y0, int x1, int y1) {
  std::vector<std::uint8_t> m(static_cast<size_t>(w) * h, 0);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) m[static_cast<size_t>(y) * w + x] = 255;
  }
  return m;
}

// A hand-made estimate: the same vector in every region.
inline MotionEstimate uniformMotion(int w, int h, float dx, float dy) {
  MotionEstimate m;
  m.valid = true;
  m.width = w;
  m.height = h;
  m.gridColumns = kMotionGridColumns;
  m.gridRows = h == 144 ? 4 : 8;
  m.global = MotionVector{dx, dy};
  for (MotionVector& v : m.regions) v = m.global;
  return m;
}

}  // namespace fx
