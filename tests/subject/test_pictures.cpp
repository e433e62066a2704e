/*
 * Decodes picture files into tightly packed RGB and resamples them on the CPU into the RGBA bytes
 * the analysis takes. Pictures keep their top row first, while the analysis image and the crops
 * are written bottom row first, so both resamplers flip the rows. A frame is built in order:
 * analysisImage makes the buffer, then the crop functions append to its end.
 */
#include "tests/subject/test_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

namespace fx::test {

// The last argument makes stb_image deliver three channels whatever the file holds; `channels`
// only receives the file's own count. The decoded block belongs to stb_image, so it is copied out
// and then freed.
RgbPicture loadSourcePicture(const std::string& relativePath) {
  RgbPicture p;
  int channels = 0;
  const std::string path = std::string(FX_SOURCE_DIR) + "/" + relativePath;
  stbi_uc* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3);
  if (data == nullptr) return RgbPicture{};
  p.rgb.assign(data, data + static_cast<size_t>(p.width) * p.height * 3);
  stbi_image_free(data);
  return p;
}

// The static's initialiser runs on the first call only, so a later call gets the same picture and
// its `program` is not used.
const RgbPicture& demoPictureForBenchmark(const char* program) {
  static const RgbPicture picture = [program] {
    RgbPicture p = loadSourcePicture("assets/demo.png");
    if (p.rgb.empty()) {
      std::fprintf(stderr, "%s: cannot read assets/demo.png\n", program);
      std::exit(1);
    }
    return p;
  }();
  return picture;
}

// Fills the whole frame with grey, then copies each row over it. `width` must be at least the
// picture's own; when the difference is odd, the spare column ends up on the right.
RgbPicture pillarbox(const RgbPicture& p, int width, std::uint8_t grey) {
  RgbPicture out;
  out.width = width;
  out.height = p.height;
  out.rgb.assign(static_cast<size_t>(width) * p.height * 3, grey);
  const int offset = (width - p.width) / 2;
  for (int y = 0; y < p.height; ++y) {
    std::copy_n(&p.rgb[static_cast<size_t>(y) * p.width * 3], p.width * 3,
                &out.rgb[(static_cast<size_t>(y) * width + offset) * 3]);
  }
  return out;
}

// Each output pixel averages the source rectangle it covers, with partly covered source pixels
// weighted by their share. From 1920 to 256 columns the step is 7.5, so output column 0 takes
// source columns 0 to 6 whole and half of column 7; column 1 starts with the other half.
std::vector<std::uint8_t> analysisImage(const RgbPicture& p, int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  const double sx = static_cast<double>(p.width) / width;
  const double sy = static_cast<double>(p.height) / height;
  for (int y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (int x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double sum[3] = {0.0, 0.0, 0.0};
      double area = 0.0;
      // The limit at the picture's height keeps a last edge that rounds slightly past it from
      // reading a row that does not exist.
      for (int py = static_cast<int>(y0); py < std::min<double>(p.height, std::ceil(y1)); ++py) {
        const double wy = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
        for (int px = static_cast<int>(x0); px < std::min<double>(p.width, std::ceil(x1)); ++px) {
          const double w = wy * (std::min<double>(px + 1, x1) - std::max<double>(px, x0));
          const std::uint8_t* s = &p.rgb[(static_cast<size_t>(py) * p.width + px) * 3];
          for (int k = 0; k < 3; ++k) sum[k] += w * s[k];
          area += w;
        }
      }
      // Rows top first in the picture, bottom first in the analysis image.
      std::uint8_t* d = &rgba[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
      for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(std::lround(sum[k] / area));
      d[3] = 255;
    }
  }
  return rgba;
}

void appendFaceCrop(const RgbPicture& p, const FaceRegion& region, std::vector<std::uint8_t>& frame) {
  appendCrop(p, region.x0, region.y0, region.width, region.height, kFaceCropSize, frame);
}

// `region` is in fractions of the picture with y up, so v is turned over to find the source row.
// Sample offsets are 1/8, 3/8, 5/8 and 7/8 of a crop pixel on each axis.
void appendCrop(const RgbPicture& p, float x0, float y0, float width, float height, int size,
                std::vector<std::uint8_t>& frame) {
  const FaceRegion region{x0, y0, width, height};
  for (int j = 0; j < size; ++j) {  // crop row from the bottom
    for (int i = 0; i < size; ++i) {
      int sum[3] = {0, 0, 0};
      for (int ty = 0; ty < 4; ++ty) {
        for (int tx = 0; tx < 4; ++tx) {
          const double u = region.x0 + (i + (tx + 0.5) / 4.0) / size * region.width;
          const double v = region.y0 + (j + (ty + 0.5) / 4.0) / size * region.height;
          const int px = std::clamp(static_cast<int>(std::floor(u * p.width)), 0, p.width - 1);
          const int py = std::clamp(static_cast<int>(std::floor((1.0 - v) * p.height)), 0, p.height - 1);
          const std::uint8_t* s = &p.rgb[(static_cast<size_t>(py) * p.width + px) * 3];
          for (int k = 0; k < 3; ++k) sum[k] += s[k];
        }
      }
      // Adding half of the 16 samples rounds to nearest: a sum of 24 gives 2, a sum of 23 gives 1.
      for (int k = 0; k < 3; ++k) frame.push_back(static_cast<std::uint8_t>((sum[k] + 8) / 16));
      frame.push_back(255);
    }
  }
}

}  // namespace fx::test
