// Where the analysis looks besides the whole frame: the search tiles that
// cover the picture at a scale where a small whole person gets enough rows
// for the square network, and the zoom crop around one person. Both are
// squares in picture pixels, captured on the GPU from the full-resolution
// input at the square network's size.
//
// Picture coordinates run from (0, 0) at the bottom-left to (1, 1) at the
// top-right, as the face crop's region does. A crop may reach beyond the
// picture where the picture is smaller than the crop; the capture then
// repeats the picture's edge. Frame-mask coordinates are whole pixels of a
// mask of the picture's aspect, rows from the top.
#pragma once
#include <cstdint>

#include "subject/subject_sizes.h"

namespace fx {

// A square (in picture pixels) part of the picture: lower-left corner, width
// and height in picture coordinates.
struct CropRect {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float width = 1.0f;
  float height = 1.0f;
};

// A box in picture coordinates: left, bottom, right, top.
struct PictureBox {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
};

// The side of every crop as captured: the square network's input.
constexpr std::int32_t kCropSide = segmentationSize(SegmentationNetwork::Square).width;
static_assert(segmentationSize(SegmentationNetwork::Square).height == kCropSide, "the square network is square");

// The search scale: a person this fraction of the picture's height gets at
// least kSearchPersonRows rows of the square network in a tile.
constexpr float kSearchPersonFraction = 1.0f / 8.0f;
constexpr float kSearchPersonRows = 60.0f;
// Neighbouring tiles share at least this fraction of their side, so a person
// on a seam is seen mostly whole by one of them.
constexpr float kTileOverlap = 0.125f;
// Tiles are never smaller than this many picture pixels: below it the
// network sees the picture's pixels enlarged and finds nothing more.
constexpr float kMinTileSidePixels = 64.0f;
// At most this many tiles: a very long picture gets larger tiles instead.
constexpr std::int32_t kMaxSearchTiles = 24;

// Writes the search tiles of a frameWidth x frameHeight picture into tiles
// (room for kMaxSearchTiles), most useful first (nearest the picture's
// centre), and returns how many. Together they cover the picture; a picture
// smaller than one tile gets one tile centred on it. Non-positive sizes give
// no tile.
std::int32_t searchTiles(std::int32_t frameWidth, std::int32_t frameHeight, CropRect* tiles);

// The zoom crop around a person's box: square in picture pixels, the box's
// longer side plus a margin and never below kMinPersonCropPixels, centred
// on the box and moved inside the picture where the picture is larger than
// the crop (centred on the picture on an axis where it is not).
constexpr float kPersonCropMargin = 1.3f;
constexpr float kMinPersonCropPixels = 96.0f;
CropRect personCrop(const PictureBox& box, std::int32_t frameWidth, std::int32_t frameHeight);

// Whether a zoom crop resolves its person better than the whole-frame pass,
// which gives the picture's longer side about as many network pixels as a
// crop gives its side: the crop's side (picture pixels) is at most the
// longer side divided by kMinZoomGain. Someone who fills a close-up would
// get a crop larger than the picture, coarser than the whole-frame pass.
constexpr float kMinZoomGain = 1.25f;
bool zoomSharpens(const CropRect& crop, std::int32_t frameWidth, std::int32_t frameHeight);

// A point of a crop (u, v from 0 to 1, v up) in picture coordinates, and back.
struct PicturePoint {
  float x = 0.0f;
  float y = 0.0f;
};
PicturePoint cropToPicture(const CropRect& crop, PicturePoint inCrop);
PicturePoint pictureToCrop(const CropRect& crop, PicturePoint inPicture);

// The frame-mask pixels a crop covers, clamped to the mask: columns
// x0..x1-1 and rows y0..y1-1, rows from the top. Empty (x0 == x1 or
// y0 == y1) when the crop lies outside.
struct MaskWindow {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
};
MaskWindow maskWindow(const CropRect& crop, std::int32_t maskWidth, std::int32_t maskHeight);

// The box of frame-mask pixels (columns x0..x1-1, rows y0..y1-1 from the
// top) in picture coordinates.
PictureBox maskBoxToPicture(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                            std::int32_t maskWidth, std::int32_t maskHeight);

}  // namespace fx
