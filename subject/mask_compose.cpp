// Composing the frame mask from the whole-frame mask and the crops' masks.
#include "subject/mask_compose.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// A byte level (0..255) in the base's steps, rounded, and back.
std::uint16_t toBase(float v) {
  return static_cast<std::uint16_t>(std::clamp(v, 0.0f, 255.0f) * static_cast<float>(kBaseSteps) + 0.5f);
}
float fromBase(std::uint16_t v) { return static_cast<float>(v) * (1.0f / static_cast<float>(kBaseSteps)); }

// Bilinear sample of a width x height byte image at (x, y) in pixel units
// (pixel centres at + 0.5), clamped to the edge.
float sample(const std::uint8_t* image, std::int32_t width, std::int32_t height, float x, float y) {
  const float fx = std::clamp(x - 0.5f, 0.0f, static_cast<float>(width - 1));
  const float fy = std::clamp(y - 0.5f, 0.0f, static_cast<float>(height - 1));
  const auto x0 = static_cast<std::int32_t>(fx);
  const auto y0 = static_cast<std::int32_t>(fy);
  const std::int32_t x1 = std::min(x0 + 1, width - 1);
  const std::int32_t y1 = std::min(y0 + 1, height - 1);
  const float tx = fx - static_cast<float>(x0);
  const float ty = fy - static_cast<float>(y0);
  const std::uint8_t* r0 = image + static_cast<std::size_t>(y0) * width;
  const std::uint8_t* r1 = image + static_cast<std::size_t>(y1) * width;
  const float top = r0[x0] + (r0[x1] - r0[x0]) * tx;
  const float bottom = r1[x0] + (r1[x1] - r1[x0]) * tx;
  return top + (bottom - top) * ty;
}

}  // namespace

void MaskComposer::begin(const std::uint8_t* baseBottomUp, std::int32_t baseWidth, std::int32_t baseHeight,
                         std::int32_t width, std::int32_t height) {
  width_ = width;
  height_ = height;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  base_.resize(n);
  crops_.assign(n, 0);
  weight_.assign(n, 0);
  tiles_.assign(n, 0);
  if (width == 2 * baseWidth && height == 2 * baseHeight && baseWidth >= 2 && baseHeight >= 2) {
    enlargeTwice(baseBottomUp, baseWidth, baseHeight);
    return;
  }
  const float sx = static_cast<float>(baseWidth) / static_cast<float>(width);
  const float sy = static_cast<float>(baseHeight) / static_cast<float>(height);
  for (std::int32_t y = 0; y < height; ++y) {
    // The base's rows run from the bottom: row y from the top is sampled at
    // baseHeight - (y + 0.5) * sy in its own rows.
    const float by = static_cast<float>(baseHeight) - (static_cast<float>(y) + 0.5f) * sy;
    std::uint16_t* out = base_.data() + static_cast<std::size_t>(y) * width;
    for (std::int32_t x = 0; x < width; ++x) {
      out[x] = toBase(sample(baseBottomUp, baseWidth, baseHeight, (static_cast<float>(x) + 0.5f) * sx, by));
    }
  }
}

// The same bilinear enlargement for exactly twice the size, in integers: each
// enlarged pixel lies a quarter of a base pixel from its nearest base pixel,
// so it takes 3/4 of that one and 1/4 of the next, each way (the edge
// repeated); the weights in quarters make the sum sixteenths, kBaseSteps.
void MaskComposer::enlargeTwice(const std::uint8_t* baseBottomUp, std::int32_t baseWidth, std::int32_t baseHeight) {
  static_assert(kBaseSteps == 16, "the enlargement's quarters each way make sixteenths");
  // Base row r from the top is row baseHeight - 1 - r from the bottom.
  const auto baseRow = [&](std::int32_t r) {
    return baseBottomUp + static_cast<std::size_t>(baseHeight - 1 - r) * baseWidth;
  };
  // Output row `to` from base rows near (3/4) and far (1/4); across, pixel
  // 2x + 1 takes 3/4 of base pixel x, pixel 2x + 2 3/4 of pixel x + 1.
  const auto enlargeRow = [&](std::int32_t to, std::int32_t near, std::int32_t far) {
    const std::uint8_t* a = baseRow(near);
    const std::uint8_t* b = baseRow(far);
    std::uint16_t* out = base_.data() + static_cast<std::size_t>(to) * width_;
    const auto column = [&](std::int32_t x) { return static_cast<std::uint16_t>(3 * a[x] + b[x]); };
    out[0] = static_cast<std::uint16_t>(4 * column(0));
    for (std::int32_t x = 0; x + 1 < baseWidth; ++x) {
      const std::uint16_t left = column(x);
      const std::uint16_t right = column(x + 1);
      out[2 * x + 1] = static_cast<std::uint16_t>(3 * left + right);
      out[2 * x + 2] = static_cast<std::uint16_t>(left + 3 * right);
    }
    out[width_ - 1] = static_cast<std::uint16_t>(4 * column(baseWidth - 1));
  };
  for (std::int32_t r = 0; r < baseHeight; ++r) {
    enlargeRow(2 * r, r, std::max(r - 1, 0));
    enlargeRow(2 * r + 1, r, std::min(r + 1, baseHeight - 1));
  }
}

template <class At>
void MaskComposer::eachPixel(const std::uint8_t* cropMask, const CropRect& rect, const PictureBox* area, At&& at) const {
  // The part of the crop that counts: all of it, or where it meets `area`.
  PictureBox part{rect.x0, rect.y0, rect.x0 + rect.width, rect.y0 + rect.height};
  if (area) {
    part = PictureBox{std::max(part.x0, area->x0), std::max(part.y0, area->y0), std::min(part.x1, area->x1),
                      std::min(part.y1, area->y1)};
    if (part.x1 <= part.x0 || part.y1 <= part.y0) return;
  }
  const MaskWindow window = maskWindow({part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0}, width_, height_);
  const float side = static_cast<float>(kCropSide);
  // An area fades out over kCropFeather of the crop's side at each of its
  // edges that lies inside the picture; tiles (no area) do not fade.
  const float fadeX = area ? kCropFeather * rect.width : 0.0f;
  const float fadeY = area ? kCropFeather * rect.height : 0.0f;
  const bool fadeLeft = area && part.x0 > 0.0f;
  const bool fadeRight = area && part.x1 < 1.0f;
  const bool fadeBottom = area && part.y0 > 0.0f;
  const bool fadeTop = area && part.y1 < 1.0f;
  for (std::int32_t y = window.y0; y < window.y1; ++y) {
    const float py = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(height_);
    const float v = (py - rect.y0) / rect.height;  // 0 at the crop's bottom
    float vertical = 1.0f;
    if (fadeBottom) vertical = std::min(vertical, (py - part.y0) / fadeY);
    if (fadeTop) vertical = std::min(vertical, (part.y1 - py) / fadeY);
    for (std::int32_t x = window.x0; x < window.x1; ++x) {
      const float px = (static_cast<float>(x) + 0.5f) / static_cast<float>(width_);
      const float u = (px - rect.x0) / rect.width;
      float w = vertical;
      if (fadeLeft) w = std::min(w, (px - part.x0) / fadeX);
      if (fadeRight) w = std::min(w, (part.x1 - px) / fadeX);
      const float value = sample(cropMask, kCropSide, kCropSide, u * side, (1.0f - v) * side);
      at(static_cast<std::size_t>(y) * width_ + x, PicturePoint{px, py}, value, std::clamp(w, 0.0f, 1.0f));
    }
  }
}

void MaskComposer::addTile(const std::uint8_t* cropMask, const CropRect& rect, bool intoFrame) {
  eachPixel(cropMask, rect, nullptr, [&](std::size_t i, PicturePoint, float value, float) {
    tiles_[i] = std::max(tiles_[i], toByte(value));
    if (intoFrame) base_[i] = std::max(base_[i], toBase(value));
  });
}

void MaskComposer::addPerson(const std::uint8_t* cropMask, const CropRect& rect, const PictureBox& area,
                             const PictureBox& core) {
  eachPixel(cropMask, rect, &area, [&](std::size_t i, PicturePoint p, float value, float weight) {
    crops_[i] = std::max(crops_[i], toByte(value));
    const bool inCore = p.x >= core.x0 && p.x < core.x1 && p.y >= core.y0 && p.y < core.y1;
    if (inCore || value >= fromBase(base_[i])) weight_[i] = std::max(weight_[i], toByte(weight * 255.0f));
  });
}

void MaskComposer::finish(std::uint8_t* bottomUp) {
  for (std::int32_t y = 0; y < height_; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width_;
    std::uint8_t* out = bottomUp + static_cast<std::size_t>(height_ - 1 - y) * width_;
    for (std::int32_t x = 0; x < width_; ++x) {
      const std::size_t i = row + x;
      const float base = fromBase(base_[i]);
      const float value = base + (crops_[i] - base) * (weight_[i] * (1.0f / 255.0f));
      const std::uint8_t frame = toByte(value);
      tiles_[i] = std::max(frame, tiles_[i]);
      out[x] = frame;
    }
  }
}

}  // namespace fx
