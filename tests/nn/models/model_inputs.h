#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Test pictures and the model inputs made from them. The PyTorch reference
// (tools/reference_torch.py) derives its inputs with the same integer steps
// and float32 operations, so both sides run on bit-identical tensors.

namespace fx::test {

// An 8-bit RGB picture, rows top first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Loads a picture file; an empty picture when it cannot be read.
Picture loadPicture(const std::string& path);

// Loads a 16-bit grey PNG as floats value / 65535; empty when unreadable.
std::vector<float> loadMask16(const std::string& path, int& width, int& height);

// Reads a little-endian float32 file; empty when unreadable.
std::vector<float> loadFloats(const std::string& path);

// Segmentation input: the top `rows` rows of the picture, each byte scaled
// by fx::models::segmentationInputValue, NHWC.
std::vector<float> segmentationInput(const Picture& p, int rows);

// Face input: the picture reduced by a 2x2 box average (a + b + c + d + 2) / 4,
// each byte scaled by fx::models::faceInputValue, NHWC.
std::vector<float> faceInput(const Picture& p);

// Absolute path of a file of the source tree.
std::string sourcePath(const std::string& relative);

}  // namespace fx::test
