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

// The font has glyphs for printable ASCII only and indexes its tables by
// (byte - 32): any other byte would read outside them. Plugin names and
// display texts may hold UTF-8, so each other character (a lead byte with its
// continuation bytes) becomes one '?'.
std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 32 && c <= 126) || c == '\n') {
      out += ch;
    } else if ((c & 0xC0) != 0x80) {
      out += '?';
    }
  }
  return out;
}

}  // namespace

int textWidth(const std::string& text, int scale) {
  std::string shown = printable(text);
  return stb_easy_font_width(&shown[0]) * scale;
}

int textHeight(const std::string& text, int scale) {
  std::string shown = printable(text);
  return stb_easy_font_height(&shown[0]) * scale;
}

void fillRect(Image* image, int x, int y, int w, int h, const uint8_t rgba[4]) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, image->width), y1 = std::min(y + h, image->height);
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) std::copy(rgba, rgba + 4, image->pixel(px, py));
}

void drawText(Image* image, int x, int y, const std::string& text, const uint8_t rgba[4], int scale) {
  std::string shown = printable(text);
  // About 270 bytes per character, per stb_easy_font's own estimate.
  std::vector<FontVertex> quads(shown.size() * 24 + 64);
  const int count = stb_easy_font_print(0.0f, 0.0f, &shown[0], nullptr, quads.data(),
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
