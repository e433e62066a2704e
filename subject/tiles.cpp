// Search tiles and zoom crops: their geometry in picture coordinates.
#include "subject/tiles.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

// Starts (pixels) of the tiles of side `side` along an axis `length` long:
// evenly spread from 0 to length - side with at least kTileOverlap shared,
// or one tile centred when the axis is shorter than a tile.
std::int32_t axisStarts(double length, double side, double* starts) {
  if (side >= length) {
    starts[0] = (length - side) / 2.0;
    return 1;
  }
  const double step = side * (1.0 - kTileOverlap);
  const auto count = static_cast<std::int32_t>(std::ceil((length - side) / step - 1e-9)) + 1;
  for (std::int32_t i = 0; i < count; ++i) starts[i] = (length - side) * i / (count - 1);
  return count;
}

std::int32_t axisCount(double length, double side) {
  if (side >= length) return 1;
  return static_cast<std::int32_t>(std::ceil((length - side) / (side * (1.0 - kTileOverlap)) - 1e-9)) + 1;
}

// Start (pixels) of a crop of `side` centred on `centre`, kept inside an axis
// `length` long when it fits, else centred on the axis.
double clampedStart(double centre, double side, double length) {
  if (side >= length) return (length - side) / 2.0;
  return std::clamp(centre - side / 2.0, 0.0, length - side);
}

}  // namespace

std::int32_t searchTiles(std::int32_t frameWidth, std::int32_t frameHeight, CropRect* tiles) {
  if (frameWidth <= 0 || frameHeight <= 0) return 0;
  const double w = frameWidth;
  const double h = frameHeight;
  double side = std::max<double>(kCropSide * kSearchPersonFraction * h / kSearchPersonRows, kMinTileSidePixels);
  // A long picture: larger tiles rather than more than kMaxSearchTiles.
  while (axisCount(w, side) * axisCount(h, side) > kMaxSearchTiles) side *= 1.25;

  double columns[kMaxSearchTiles];
  double rows[kMaxSearchTiles];
  const std::int32_t columnCount = axisStarts(w, side, columns);
  const std::int32_t rowCount = axisStarts(h, side, rows);
  std::int32_t count = 0;
  for (std::int32_t r = 0; r < rowCount; ++r) {
    for (std::int32_t c = 0; c < columnCount; ++c) {
      CropRect& t = tiles[count++];
      t.x0 = static_cast<float>(columns[c] / w);
      t.y0 = static_cast<float>(rows[r] / h);
      t.width = static_cast<float>(side / w);
      t.height = static_cast<float>(side / h);
    }
  }
  // Nearest the centre first, where people usually are; of equal distance
  // the earlier (lower, then left) tile.
  const auto distance = [](const CropRect& t) {
    const double dx = t.x0 + t.width / 2.0 - 0.5;
    const double dy = t.y0 + t.height / 2.0 - 0.5;
    return dx * dx + dy * dy;
  };
  std::stable_sort(tiles, tiles + count,
                   [&](const CropRect& a, const CropRect& b) { return distance(a) < distance(b) - 1e-12; });
  return count;
}

CropRect personCrop(const PictureBox& box, std::int32_t frameWidth, std::int32_t frameHeight) {
  const double w = std::max(frameWidth, 1);
  const double h = std::max(frameHeight, 1);
  const double boxWidth = (box.x1 - box.x0) * w;
  const double boxHeight = (box.y1 - box.y0) * h;
  const double side = std::max(std::max(boxWidth, boxHeight) * kPersonCropMargin, double{kMinPersonCropPixels});
  const double x = clampedStart((box.x0 + box.x1) / 2.0 * w, side, w);
  const double y = clampedStart((box.y0 + box.y1) / 2.0 * h, side, h);
  return CropRect{static_cast<float>(x / w), static_cast<float>(y / h), static_cast<float>(side / w),
                  static_cast<float>(side / h)};
}

bool zoomSharpens(const CropRect& crop, std::int32_t frameWidth, std::int32_t frameHeight) {
  const float side = crop.width * static_cast<float>(std::max(frameWidth, 1));
  return side * kMinZoomGain <= static_cast<float>(std::max({frameWidth, frameHeight, 1}));
}

PicturePoint cropToPicture(const CropRect& crop, PicturePoint p) {
  return PicturePoint{crop.x0 + p.x * crop.width, crop.y0 + p.y * crop.height};
}

PicturePoint pictureToCrop(const CropRect& crop, PicturePoint p) {
  return PicturePoint{(p.x - crop.x0) / crop.width, (p.y - crop.y0) / crop.height};
}

MaskWindow maskWindow(const CropRect& crop, std::int32_t maskWidth, std::int32_t maskHeight) {
  // A mask pixel belongs to the crop when its centre lies inside.
  const auto first = [](double from, std::int32_t size) {
    return static_cast<std::int32_t>(std::clamp(std::ceil(from * size - 0.5), 0.0, double(size)));
  };
  MaskWindow m;
  m.x0 = first(crop.x0, maskWidth);
  m.x1 = std::max(m.x0, first(double{crop.x0} + crop.width, maskWidth));
  // Rows from the top: the crop's top edge is the first row.
  m.y0 = first(1.0 - (double{crop.y0} + crop.height), maskHeight);
  m.y1 = std::max(m.y0, first(1.0 - crop.y0, maskHeight));
  return m;
}

PictureBox maskBoxToPicture(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                            std::int32_t maskWidth, std::int32_t maskHeight) {
  const double w = maskWidth;
  const double h = maskHeight;
  return PictureBox{static_cast<float>(x0 / w), static_cast<float>(1.0 - y1 / h), static_cast<float>(x1 / w),
                    static_cast<float>(1.0 - y0 / h)};
}

}  // namespace fx
