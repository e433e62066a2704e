// Picture files through stb, and the small pixel operations the host needs.
#include "host/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace fx::host {

namespace {

// Pictures larger than this in either direction are refused (a 16K frame is
// already far beyond any output a VJ host draws).
constexpr int kMaxPictureSide = 16384;

}  // namespace

bool loadImage(const std::string& path, Image* out, std::string* error) {
  int w = 0, h = 0, channels = 0;
  // Reads the size without decoding the pixels, so an oversized picture is refused before memory
  // is spent on it.
  if (!stbi_info(path.c_str(), &w, &h, &channels)) {
    const char* why = stbi_failure_reason();
    if (error) *error = "cannot read picture " + path + ": " + (why ? why : "unknown format");
    return false;
  }
  if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
    if (error) *error = "picture " + path + " is too large (" + std::to_string(w) + "x" + std::to_string(h) + ")";
    return false;
  }
  // The final 4 asks for RGBA whatever the file holds; files without alpha come out opaque. The
  // returned buffer belongs to this function until stbi_image_free().
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!data) {
    const char* why = stbi_failure_reason();
    if (error) *error = "cannot read picture " + path + ": " + (why ? why : "unknown format");
    return false;
  }
  out->resize(w, h);
  std::memcpy(out->pixels.data(), data, out->pixels.size());
  stbi_image_free(data);
  return true;
}

bool savePng(const std::string& path, const Image& image, std::string* error) {
  if (image.empty()) {
    if (error) *error = "nothing to write to " + path;
    return false;
  }
  // The last argument is the row stride in bytes; rows lie next to each other without padding.
  if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool saveGreyPng(const std::string& path, int width, int height, const uint8_t* grey, std::string* error) {
  if (width <= 0 || height <= 0 || !grey) {
    if (error) *error = "nothing to write to " + path;
    return false;
  }
  if (!stbi_write_png(path.c_str(), width, height, 1, grey, width)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

// dst must be another image than src, because it is resized before src is read.
void resizeImage(const Image& src, int width, int height, Image* dst) {
  dst->resize(width, height);
  if (src.width == width && src.height == height) {
    std::copy(src.pixels.begin(), src.pixels.end(), dst->pixels.begin());
    return;
  }
  // A stride of 0 tells stb that the rows are tightly packed, and 4 is the channel count.
  stbir_resize_uint8(src.pixels.data(), src.width, src.height, 0, dst->pixels.data(), width, height, 0, 4);
}

// Picks each pixel's colour from one of three horizontal bands, then draws the grid over it and
// the circle over both, so the circle stays unbroken where they cross.
Image makeTestCard(int width, int height) {
  Image card;
  // Sizes below 1 are raised to 1, which keeps the divisions by width and height below valid.
  card.resize(std::max(width, 1), std::max(height, 1));
  static const uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                      {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  const float cx = card.width * 0.5f, cy = card.height * 0.5f;
  const float radius = std::min(card.width, card.height) * 0.35f;
  // A 1920x1080 card gets a line every 90 pixels. The floor of 8 keeps small cards readable and
  // the modulo below away from zero.
  const int grid = std::max(8, std::min(card.width, card.height) / 12);
  for (int y = 0; y < card.height; ++y) {
    for (int x = 0; x < card.width; ++x) {
      uint8_t* p = card.pixel(x, y);
      // Sampled at pixel centres, so u and v stay strictly between 0 and 1.
      const float u = (x + 0.5f) / card.width, v = (y + 0.5f) / card.height;
      int r, g, b;
      if (v < 0.55f) {  // colour bars
        // Eight bars of equal width: at width 1920, x = 240 gives u * 8 = 1.002 and so the second
        // bar. The min keeps the index inside the table.
        const uint8_t* bar = kBars[std::min(7, static_cast<int>(u * 8))];
        r = bar[0], g = bar[1], b = bar[2];
      } else if (v < 0.75f) {  // luma ramp
        r = g = b = static_cast<int>(u * 255.0f + 0.5f);
      } else {  // hue sweep
        // Maps the sine's -1..1 to 0..255. The three channels are a third of a turn apart, and u
        // covers one full turn across the width.
        r = static_cast<int>(127.5f + 127.5f * std::sin(u * 6.2831853f));
        g = static_cast<int>(127.5f + 127.5f * std::sin(u * 6.2831853f + 2.094f));
        b = static_cast<int>(127.5f + 127.5f * std::sin(u * 6.2831853f + 4.189f));
      }
      if (x % grid == 0 || y % grid == 0) r = g = b = 128;
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      // Pixels within 1.5 of the radius turn white, a ring about 3 pixels wide.
      if (std::fabs(d - radius) < 1.5f) r = g = b = 255;
      p[0] = static_cast<uint8_t>(r);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(b);
      p[3] = 255;
    }
  }
  return card;
}

void premultiplyAlpha(Image* image) {
  for (size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
    uint8_t* p = &image->pixels[i];
    // Adding 127 before the division rounds to nearest: colour 200 at alpha 128 gives 25727 / 255
    // = 100.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
  }
}

void unpremultiplyAlpha(Image* image) {
  for (size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
    uint8_t* p = &image->pixels[i];
    const int a = p[3];
    // Opaque pixels would come out unchanged, so they are skipped.
    if (a == 255) continue;
    // Adding a / 2 rounds to nearest. Colour 100 at alpha 128 gives 25564 / 128 = 199, so a value
    // that started as 200 does not return exactly. The min caps colours stored above their alpha:
    // 200 at alpha 100 would give 510. Alpha 0 is handled apart to avoid dividing by zero.
    for (int c = 0; c < 3; ++c) p[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a));
  }
}

void flipRows(uint8_t* pixels, int width, int height, uint8_t* row) {
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // The two indices meet in the middle, so the centre row of an odd height stays put, and a height
  // of 0 or 1 does nothing.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = pixels + top * rowBytes;
    uint8_t* b = pixels + bottom * rowBytes;
    std::memcpy(row, a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, row, rowBytes);
  }
}

}  // namespace fx::host
