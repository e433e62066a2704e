/*
 * Pads a picture into the square network's input and cuts its rows back out of the square mask,
 * both offset by letterboxTop so they stay aligned.
 */
#include "subject/letterbox.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "subject/segmentation.h"

namespace fx {

int32_t letterboxTop(int32_t height, int32_t side) {
  return std::max(side - height, 0) / 2;
}

int32_t fillLetterboxedInput(const std::uint8_t* rgba, int32_t width, int32_t height, int32_t side, float* input) {
  const int32_t top = letterboxTop(height, side);
  const std::size_t row = static_cast<std::size_t>(side) * 3;
  std::fill(input, input + static_cast<std::size_t>(top) * row, 0.0f);
  const int32_t transparent = fillSegmentationInput(rgba, width, height, input + static_cast<std::size_t>(top) * row);
  // Counting from top + height also clears the odd extra row: 143 rows in 256 leave 56 above, 57
  // below.
  std::fill(input + static_cast<std::size_t>(top + height) * row, input + static_cast<std::size_t>(side) * row, 0.0f);
  return transparent;
}

void cropLetterboxedMask(const float* squareMask, int32_t width, int32_t height, int32_t side, float* mask) {
  const int32_t top = letterboxTop(height, side);
  // One block copy works only while width equals side, as rows are then contiguous.
  std::memcpy(mask, squareMask + static_cast<std::size_t>(top) * side,
              static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(float));
}

}  // namespace fx
