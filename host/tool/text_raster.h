// Labels on CPU pictures: stb_easy_font's segment font, drawn as filled
// rectangles at an integer scale.
#pragma once
#include <cstdint>
#include <string>

#include "host/image.h"

namespace fx::host {

// Width and height in pixels of text drawn at the given scale.
int textWidth(const std::string& text, int scale);
int textHeight(const std::string& text, int scale);

// Draws text with its top-left corner at (x, y), clipped to the picture.
void drawText(Image* image, int x, int y, const std::string& text, const uint8_t rgba[4], int scale);

// Fills a rectangle, clipped to the picture.
void fillRect(Image* image, int x, int y, int w, int h, const uint8_t rgba[4]);

}  // namespace fx::host
