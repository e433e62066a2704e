// RGBA8 pictures on the CPU: loading, saving and scaling (stb), a generated
// test card, alpha premultiplication and row flips. Pixels are stored top row first, as
// in picture files; GL textures are bottom row first, and the upload and
// readback code of the host library does the flip.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fx::host {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, RGBA, top row first

  bool empty() const { return width <= 0 || height <= 0; }
  // Resizes the pixel store; allocates only when it grows.
  void resize(int w, int h) {
    width = w;
    height = h;
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  }
  uint8_t* pixel(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
  const uint8_t* pixel(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Reads a picture file (PNG, JPEG, BMP, TGA...) as straight-alpha RGBA8.
bool loadImage(const std::string& path, Image* out, std::string* error);

// Writes a PNG. The pixels are written as they are (straight alpha expected).
bool savePng(const std::string& path, const Image& image, std::string* error);

// Writes an 8-bit grey PNG of width * height bytes, top row first.
bool saveGreyPng(const std::string& path, int width, int height, const uint8_t* grey, std::string* error);

// src scaled to width x height (a filtered resample; a copy when the size is
// the same). Colours are resampled as they are stored.
void resizeImage(const Image& src, int width, int height, Image* dst);

// A colourful test card of the given size (gradients, colour bars, a grid and
// a circle), opaque, for when no picture is at hand.
Image makeTestCard(int width, int height);

// c' = round(c * a / 255) for r, g, b; alpha unchanged.
void premultiplyAlpha(Image* image);

// Inverse of premultiplyAlpha where alpha > 0 (colours of a = 0 become 0).
void unpremultiplyAlpha(Image* image);

// Swaps rows top to bottom in place (row is scratch of at least width*4 bytes).
void flipRows(uint8_t* pixels, int width, int height, uint8_t* row);

}  // namespace fx::host
