/*
 * Turns files into float vectors for the model tests. Pictures from loadPicture go on to
 * segmentationInput or faceInput, which scale bytes into network inputs, while loadMask16 and
 * loadFloats read the golden outputs that runs are compared with. The loaders signal failure by an
 * empty result alone, so a caller has to check sizes.
 */
#include "model_inputs.h"

#include <cstdio>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "nn/models/input_scaling.h"

namespace fx::test {

Picture loadPicture(const std::string& path) {
  Picture p;
  int channels = 0;
  // The last argument makes stb_image deliver three channels whatever the file holds; the file's
  // own count lands in channels and is ignored.
  stbi_uc* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3);
  if (data == nullptr) {
    return Picture{};
  }
  p.rgb.assign(data, data + static_cast<size_t>(p.width) * p.height * 3);
  stbi_image_free(data);
  return p;
}

std::vector<float> loadMask16(const std::string& path, int& width, int& height) {
  int channels = 0;
  stbi_us* data = stbi_load_16(path.c_str(), &width, &height, &channels, 1);
  if (data == nullptr) {
    return {};
  }
  std::vector<float> mask(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < mask.size(); ++i) {
    mask[i] = data[i] / 65535.0f;
  }
  stbi_image_free(data);
  return mask;
}

std::vector<float> loadFloats(const std::string& path) {
  std::vector<float> values;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return values;
  }
  unsigned char bytes[4];
  while (std::fread(bytes, 1, 4, f) == 4) {
    // The shifts give the same value on any host byte order: 00 00 80 3F becomes 0x3F800000, which
    // is 1.0f. The top byte is widened to unsigned first, since shifting 128 or more by 24 would
    // overflow int.
    const uint32_t bits = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
    float v;
    std::memcpy(&v, &bits, 4);
    values.push_back(v);
  }
  std::fclose(f);
  return values;
}

// The picture must have at least `rows` rows.
std::vector<float> segmentationInput(const Picture& p, int rows) {
  std::vector<float> input(static_cast<size_t>(rows) * p.width * 3);
  for (size_t i = 0; i < input.size(); ++i) {
    input[i] = fx::models::segmentationInputValue(p.rgb[i]);
  }
  return input;
}

std::vector<float> faceInput(const Picture& p) {
  const int w = p.width / 2;
  const int h = p.height / 2;
  std::vector<float> input(static_cast<size_t>(w) * h * 3);
  auto at = [&](int x, int y, int k) { return static_cast<unsigned>(p.rgb[(y * p.width + x) * 3 + k]); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        const unsigned sum =
            at(2 * x, 2 * y, k) + at(2 * x, 2 * y + 1, k) + at(2 * x + 1, 2 * y, k) + at(2 * x + 1, 2 * y + 1, k);
        // Adding 2 rounds halves up: a sum of 6 gives 8 / 4 = 2, and the largest, 1020, gives 255.
        const unsigned v = (sum + 2) / 4;
        input[(y * w + x) * 3 + k] = fx::models::faceInputValue(static_cast<float>(v));
      }
    }
  }
  return input;
}

std::string sourcePath(const std::string& relative) {
  return std::string(FX_SOURCE_DIR) + "/" + relative;
}

}  // namespace fx::test
