// The frame mask the refine pass reads, composed from the whole-frame pass
// and the crops: the whole-frame mask enlarged to the frame mask's size, each
// zoom crop's mask over it around its own person (fading out towards the
// area's edge inside the picture, so no seam shows; reaching the picture's
// edge where the area does), and where crops overlap the larger value, so two
// people side by side each stay whole. Search tiles' masks are taken by
// their larger value into the mask people are found in, and into the frame
// mask itself only when no zoom crops are used.
//
// Masks are bytes, rows from the top, unless a name says otherwise. No GL, no
// lock: the worker owns one; a stable size allocates nothing.
#pragma once
#include <cstdint>
#include <vector>

#include "subject/subject_sizes.h"
#include "subject/tiles.h"

namespace fx {

// The frame mask holds this many pixels per analysis pixel each way: a zoom
// crop keeps a person at up to about this many times the whole-frame pass's
// resolution (512 x 288 for a wide picture).
constexpr std::int32_t kFrameMaskScale = 2;
constexpr PixelSize frameMaskSize(PixelSize analysis) {
  return PixelSize{analysis.width * kFrameMaskScale, analysis.height * kFrameMaskScale};
}

// A zoom crop's weight falls from 1 to 0 over this fraction of its side at
// each edge of its area inside the picture.
constexpr float kCropFeather = 0.08f;

// The enlarged whole-frame mask is kept in sixteenths of a byte level
// (0..4080 in 16 bits, half the memory of floats): enlarged exactly twice,
// every value is 3/4 and 1/4 of its neighbours each way, so a multiple of
// 1/16 and kept exactly; other sizes and the tiles' values are rounded to
// 1/16, far below the byte the frame mask is written in.
constexpr std::int32_t kBaseSteps = 16;

class MaskComposer {
 public:
  // Starts a frame mask of width x height from the whole-frame mask (baseWidth
  // x baseHeight bytes, rows from the bottom as the worker publishes them),
  // enlarged bilinearly.
  void begin(const std::uint8_t* baseBottomUp, std::int32_t baseWidth, std::int32_t baseHeight, std::int32_t width,
             std::int32_t height);
  // A search tile's mask (kCropSide square) showing `rect`: into the search
  // mask, and into the frame mask as well when intoFrame.
  void addTile(const std::uint8_t* cropMask, const CropRect& rect, bool intoFrame);
  // A zoom crop's mask (kCropSide square) showing `rect`, where it meets
  // `area` (the person's box with a margin): a crop keys its own person, not
  // what else it shows. Inside `core` (the person's own box) the crop
  // decides, cutting what the whole-frame mask took for person there; in the
  // rest of the area it only adds: someone the whole-frame pass keys beside
  // the person (a newcomer walking in, whom no crop frames yet) stays.
  void addPerson(const std::uint8_t* cropMask, const CropRect& rect, const PictureBox& area, const PictureBox& core);
  // Writes the frame mask (width * height bytes, rows from the bottom, as
  // the refine pass uploads it) and makes search().
  void finish(std::uint8_t* bottomUp);

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // After finish: the larger of the frame mask and the tiles' masks (where
  // people are looked for), rows from the top.
  const std::uint8_t* search() const { return tiles_.data(); }

 private:
  // Calls at(i, point, value, weight) for every frame-mask pixel i the crop
  // covers (where it meets `area`, when given), with the pixel's centre in
  // picture coordinates, the crop's bilinear value there and its weight,
  // fading at the area's edges inside the picture.
  template <class At>
  void eachPixel(const std::uint8_t* cropMask, const CropRect& rect, const PictureBox* area, At&& at) const;

  void enlargeTwice(const std::uint8_t* baseBottomUp, std::int32_t baseWidth, std::int32_t baseHeight);

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  // The whole-frame mask enlarged, in kBaseSteps steps per byte level.
  std::vector<std::uint16_t> base_;
  // Bytes where a byte's precision is all the frame mask keeps: a few
  // megabytes less per instance at the frame mask's size.
  std::vector<std::uint8_t> crops_;   // the larger of the zoom crops' values
  std::vector<std::uint8_t> weight_;  // the larger of the zoom crops' weights, 0..255
  // The larger of the tiles' values; finish takes the frame mask into it,
  // which makes it the search mask.
  std::vector<std::uint8_t> tiles_;
};

}  // namespace fx
