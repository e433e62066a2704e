#include "host/tool/text_raster.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_easy_font.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace fx::host {

namespace {

// stb_easy_font vertex: x, y, z floats and 4 colour bytes.
struct FontVertex {
  float x, y, z;
  uint8_t color[4];
};
static_assert(sizeof(FontVertex) == 16);

}  // namespace

int textWidth(const std::string& text, int scale) {
  return stb_easy_font_width(const_cast<char*>(text.c_str())) * scale;
}

int textHeight(const std::string& text, int scale) {
  return stb_easy_font_height(const_cast<char*>(text.c_str())) * scale;
}

void fillRect(Image* image, int x, int y, int w, int h, const uint8_t rgba[4]) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, image->width), y1 = std::min(y + h, image->height);
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) std::copy(rgba, rgba + 4, image->pixel(px, py));
}

void drawText(Image* image, int x, int y, const std::string& text, const uint8_t rgba[4], int scale) {
  // About 270 bytes per character, per stb_easy_font's own estimate.
  std::vector<FontVertex> quads(text.size() * 24 + 64);
  const int count = stb_easy_font_print(0.0f, 0.0f, const_cast<char*>(text.c_str()), nullptr, quads.data(),
                                        static_cast<int>(quads.size() * sizeof(FontVertex)));
  for (int q = 0; q < count; ++q) {
    const FontVertex* v = &quads[static_cast<size_t>(q) * 4];
    // Quads are axis-aligned: vertex 0 is the top-left, vertex 2 the bottom-right.
    const int qx0 = static_cast<int>(std::lround(v[0].x * scale));
    const int qy0 = static_cast<int>(std::lround(v[0].y * scale));
    const int qx1 = static_cast<int>(std::lround(v[2].x * scale));
    const int qy1 = static_cast<int>(std::lround(v[2].y * scale));
    fillRect(image, x + qx0, y + qy0, qx1 - qx0, qy1 - qy0, rgba);
  }
}

}  // namespace fx::host
