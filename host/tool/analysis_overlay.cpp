/*
 * Paints a mask and a tracked subject's outline over a picture, into a separate image. A first
 * pass blends each pixel between a darkened and a tinted version by the mask's value there;
 * frames, ring and labels are stamped on top afterwards, so they keep their full colour. The
 * state's geometry is in fractions of the picture with y up, while images are addressed with y
 * down, so whatever is drawn from it is flipped first. An invalid state ends the work after the
 * blend.
 */
#include "host/tool/analysis_overlay.h"

#include <algorithm>
#include <cmath>

#include "host/tool/text_raster.h"

namespace fx::host {

namespace {

// Background keeps this much of its brightness; the person keeps kLit of its
// own and takes the rest from the tint.
constexpr float kBackgroundLevel = 0.35f;
// The tint's share is 1 - 0.7 = 0.3, so even a black pixel under a full mask shows: its blue
// becomes 170 * 0.3 = 51.
constexpr float kLit = 0.7f;
const float kTint[3] = {80.0f, 255.0f, 170.0f};
const uint8_t kBoxColour[4] = {255, 214, 0, 255};
const uint8_t kHeadColour[4] = {255, 72, 168, 255};
const uint8_t kFaceColour[4] = {0, 200, 255, 255};

// The mask at picture pixel (x, y), 0..1: bilinear between mask texel
// centres, clamped at the edges.
float maskAt(const std::uint8_t* mask, int maskWidth, int maskHeight, int width, int height, int x, int y) {
  // The halves align pixel centres with texel centres: with 4 texels over 8 pixels, x = 3 gives
  // 3.5 * 4 / 8 - 0.5 = 1.25, a quarter of the way from texel 1 to texel 2. Pixel 0 gives -0.25,
  // which the clamp turns into 0.
  const float mx = std::clamp((x + 0.5f) * maskWidth / width - 0.5f, 0.0f, static_cast<float>(maskWidth - 1));
  const float my = std::clamp((y + 0.5f) * maskHeight / height - 0.5f, 0.0f, static_cast<float>(maskHeight - 1));
  const int x0 = static_cast<int>(mx), y0 = static_cast<int>(my);
  // On the last column or row both neighbours are the same texel, so nothing past the mask is
  // read.
  const int x1 = std::min(x0 + 1, maskWidth - 1), y1 = std::min(y0 + 1, maskHeight - 1);
  const float fx = mx - x0, fy = my - y0;
  auto at = [&](int u, int v) { return static_cast<float>(mask[static_cast<size_t>(v) * maskWidth + u]); };
  const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
  const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
  return (top + (bottom - top) * fy) / 255.0f;
}

// Picture coordinates (y up, 0..1) to pixel positions (y down).
int pixelX(float x, int width) { return static_cast<int>(std::lround(x * width)); }
// At height 400, y = 0.75 gives row 100. y = 0 gives 400, one past the last row, which suits an
// exclusive bottom edge.
int pixelY(float y, int height) { return static_cast<int>(std::lround((1.0f - y) * height)); }

// The box is left, bottom, right, top with y up, so box[3] gives the upper row. The four bars lie
// inside the box's edges.
void drawFrame(Image* image, const float box[4], int thickness, const uint8_t rgba[4]) {
  const int left = pixelX(box[0], image->width), right = pixelX(box[2], image->width);
  const int top = pixelY(box[3], image->height), bottom = pixelY(box[1], image->height);
  const int w = std::max(right - left, 1), h = std::max(bottom - top, 1);
  fillRect(image, left, top, w, thickness, rgba);
  fillRect(image, left, bottom - thickness, w, thickness, rgba);
  fillRect(image, left, top, thickness, h, rgba);
  fillRect(image, right - thickness, top, thickness, h, rgba);
}

// Pixels are written directly, so the bounding square is first clipped to the picture; a ring
// wholly outside leaves the loops empty. With radius 50 and thickness 4, pixels whose centres lie
// 48 to 52 from the middle are painted.
void drawRing(Image* image, float cx, float cy, float radius, int thickness, const uint8_t rgba[4]) {
  const float half = thickness * 0.5f;
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - radius - half)));
  const int x1 = std::min(image->width - 1, static_cast<int>(std::ceil(cx + radius + half)));
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - radius - half)));
  const int y1 = std::min(image->height - 1, static_cast<int>(std::ceil(cy + radius + half)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      if (std::fabs(d - radius) <= half) std::copy(rgba, rgba + 4, image->pixel(x, y));
    }
  }
}

// A label just above the top-left corner of a box, clear of its line
// (inside the picture).
void label(Image* image, const float box[4], const char* text, int scale, int thickness, const uint8_t rgba[4]) {
  // The upper limit is held at 0 or more because std::clamp needs ordered limits; text wider than
  // the picture starts at column 0.
  const int x = std::clamp(pixelX(box[0], image->width) + thickness + scale, 0,
                           std::max(0, image->width - textWidth(text, scale)));
  int y = pixelY(box[3], image->height) - textHeight(text, scale) - scale;
  // With no room above the box, the label moves inside it, below the top line.
  if (y < 0) y = pixelY(box[3], image->height) + thickness + scale;
  drawText(image, x, y, text, rgba, scale);
}

}  // namespace

void drawAnalysisOverlay(const Image& base, const std::uint8_t* mask, int maskWidth, int maskHeight,
                         const SubjectState& state, Image* out) {
  out->resize(base.width, base.height);
  for (int y = 0; y < base.height; ++y) {
    for (int x = 0; x < base.width; ++x) {
      const float m = maskAt(mask, maskWidth, maskHeight, base.width, base.height, x, y);
      const uint8_t* s = base.pixel(x, y);
      uint8_t* d = out->pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        const float dark = s[c] * kBackgroundLevel;
        const float lit = s[c] * kLit + kTint[c] * (1.0f - kLit);
        // For red 200 and a mask of 0.5: dark is 70, lit is 140 + 24 = 164, and the result is 117.
        d[c] = static_cast<uint8_t>(std::lround(std::clamp(dark + (lit - dark) * m, 0.0f, 255.0f)));
      }
      d[3] = 255;
    }
  }
  if (!state.valid) return;
  // Line and text sizes follow the shorter side: 1080 gives thickness 5 and scale 3, while 360
  // falls back to the minimum thickness of 2 with scale 1.
  const int thickness = std::max(2, std::min(base.width, base.height) / 200);
  const int scale = std::max(1, std::min(base.width, base.height) / 360);
  if (state.hasPerson) {
    drawFrame(out, state.box, thickness, kBoxColour);
    label(out, state.box, "person", scale, thickness, kBoxColour);
    // The radius is a fraction of the height alone, so the ring stays round at any aspect ratio.
    drawRing(out, state.head[0] * base.width, (1.0f - state.head[1]) * base.height, state.head[2] * base.height,
             thickness, kHeadColour);
  }
  if (state.hasFace) {
    drawFrame(out, state.face, thickness, kFaceColour);
    label(out, state.face, "face", scale, thickness, kFaceColour);
  }
}

}  // namespace fx::host
