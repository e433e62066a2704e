// The sizes the analysis works at, from the output frame's size.
#pragma once

namespace fx {

struct PixelSize {
  int width;
  int height;
};

// The analysis image: 256 columns, 144 rows for pictures at least 1.3 times
// wider than high (the wide network), else 256 rows (the square network).
PixelSize analysisSize(int width, int height);

// The refined mask: the output's aspect ratio with the longer side at most
// 1280 pixels (1920x1080 -> 1280x720, 1080x1920 -> 720x1280), at least 1x1.
PixelSize outputMaskSize(int width, int height);

}  // namespace fx
