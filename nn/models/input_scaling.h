#pragma once

// Input values of the built-in networks from 8-bit picture values (0..255,
// or an average of such values): the segmentation networks take v / 255, the
// face detector v * 2 / 255 - 1. Each is one float32 multiply by the factor
// rounded to float32 (and a subtraction), the arithmetic the golden outputs
// of the tests and the PyTorch reference use.

namespace fx::models {

constexpr float segmentationInputValue(float v) {
  return v * 0.003921569f;
}

constexpr float faceInputValue(float v) {
  return v * 0.007843138f - 1.0f;
}

}  // namespace fx::models
