// The people anywhere in the frame: crops through the square network,
// composed into the frame mask, people followed, next crops planned.
#include "subject/people_analysis.h"

#include <algorithm>
#include <cmath>

#include "subject/segmentation.h"

namespace fx {

namespace {

constexpr std::size_t kCropPixels = static_cast<std::size_t>(kCropSide) * kCropSide;
constexpr std::size_t kCropBytes = kCropPixels * kCapturedBytesPerPixel;

CropRect shifted(const CropRect& r, float dx, float dy) { return CropRect{r.x0 + dx, r.y0 + dy, r.width, r.height}; }
PictureBox shifted(const PictureBox& b, float dx, float dy) { return PictureBox{b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy}; }

// The content's motion (picture coordinates) at the crop's centre since the
// frame before: the motion of the region of the estimate's grid it lies in.
PicturePoint contentShift(const MotionEstimate& motion, const CropRect& r) {
  if (!motion.valid || motion.cut || motion.gridColumns <= 0 || motion.gridRows <= 0) return PicturePoint{};
  const float cx = std::clamp(r.x0 + r.width / 2.0f, 0.0f, 0.999f);
  const float cy = std::clamp(r.y0 + r.height / 2.0f, 0.0f, 0.999f);
  // Regions run from the bottom row, as picture y does.
  const MotionVector& v = motion.region(static_cast<std::int32_t>(cx * static_cast<float>(motion.gridColumns)),
                                        static_cast<std::int32_t>(cy * static_cast<float>(motion.gridRows)));
  return PicturePoint{v.dx / static_cast<float>(motion.width), v.dy / static_cast<float>(motion.height)};
}

// Blends a crop's new mask into its previous one (bytes), as the whole-frame
// mask is blended: a confident new value (near 0 or 1) is taken almost whole,
// an uncertain one (near 0.5) moves only 35 % of the way.
void blendCropMask(const std::uint8_t* fresh, std::uint8_t* previous) {
  for (std::size_t i = 0; i < kCropPixels; ++i) {
    const float v = static_cast<float>(fresh[i]) * (1.0f / 255.0f);
    const float p = static_cast<float>(previous[i]) * (1.0f / 255.0f);
    const float blended = p + (v - p) * (std::fabs(2.0f * v - 1.0f) * 0.65f + 0.35f);
    previous[i] = static_cast<std::uint8_t>(std::clamp(blended, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
}

// The crop pixels where `box` lies (the part of it inside the crop):
// columns x0..x1-1, rows y0..y1-1 from the top.
struct CropPixels {
  std::int32_t x0, y0, x1, y1;
};
CropPixels boxInCrop(const CropRect& rect, const PictureBox& box) {
  const PicturePoint low = pictureToCrop(rect, {box.x0, box.y0});
  const PicturePoint high = pictureToCrop(rect, {box.x1, box.y1});
  const float side = static_cast<float>(kCropSide);
  const auto column = [&](float u) { return static_cast<std::int32_t>(std::clamp(u * side, 0.0f, side)); };
  // Crop rows run from the top: v = 1 is row 0.
  return CropPixels{column(low.x), column(1.0f - high.y), column(high.x), column(1.0f - low.y)};
}

// The share of a crop's mask (rows from the top) keyed where `box` lies (the
// part of it inside the crop); 0 when the box misses the crop.
float keyedShare(const std::uint8_t* mask, const CropRect& rect, const PictureBox& box) {
  const CropPixels p = boxInCrop(rect, box);
  std::int32_t keyed = 0;
  for (std::int32_t y = p.y0; y < p.y1; ++y) {
    for (std::int32_t x = p.x0; x < p.x1; ++x) keyed += mask[static_cast<std::size_t>(y) * kCropSide + x] >= 128;
  }
  const std::int32_t all = (p.x1 - p.x0) * (p.y1 - p.y0);
  return all > 0 ? static_cast<float>(keyed) / static_cast<float>(all) : 0.0f;
}

// A zoom crop's answer is composed when it holds a person where the track
// is (at least kVerifiedShare of the box keyed: not a stage light or a
// poster the search took for one), is sure of it (no more than
// kMaxUncertainShare of what it keys in the box lies between
// kUncertainLow and kUncertainHigh: a crowd behind a player, a patterned
// cloth or a building front comes out of the network as a grey texture,
// a person as a confident shape with a soft edge) and, for someone smaller
// than kAreaCheckedHeight of the picture, does not key most of the area
// around them (more than kMaxAreaShare of the box with its margins: a crowd
// or a texture the network reads as person at that framing; people fill
// about half their box, and the margins add twice the box's width). Someone
// taller fills most of that area legitimately where the picture's edges cut
// the margins off.
constexpr float kVerifiedShare = 0.1f;
constexpr float kMaxUncertainShare = 0.5f;
constexpr std::uint8_t kUncertainLow = 64;
constexpr std::uint8_t kUncertainHigh = 192;
constexpr float kMaxAreaShare = 0.5f;
constexpr float kAreaCheckedHeight = 0.5f;

// The share of a crop's mask pixels (rows from the top) of at least
// kUncertainLow where `box` lies that are below kUncertainHigh; 0 when
// nothing there reaches kUncertainLow.
float uncertainShare(const std::uint8_t* mask, const CropRect& rect, const PictureBox& box) {
  const CropPixels p = boxInCrop(rect, box);
  std::int32_t keyed = 0;
  std::int32_t uncertain = 0;
  for (std::int32_t y = p.y0; y < p.y1; ++y) {
    for (std::int32_t x = p.x0; x < p.x1; ++x) {
      const std::uint8_t v = mask[static_cast<std::size_t>(y) * kCropSide + x];
      keyed += v >= kUncertainLow;
      uncertain += v >= kUncertainLow && v < kUncertainHigh;
    }
  }
  return keyed > 0 ? static_cast<float>(uncertain) / static_cast<float>(keyed) : 0.0f;
}

}  // namespace

bool pictureMoves(const MotionEstimate& motion) {
  if (!motion.valid || motion.cut) return false;
  const auto moves = [](const MotionVector& v) {
    return std::fabs(v.dx) >= kSearchPauseShift || std::fabs(v.dy) >= kSearchPauseShift;
  };
  if (moves(motion.global)) return true;
  return std::any_of(motion.regions, motion.regions + motion.gridColumns * motion.gridRows, moves);
}

std::int32_t tilesWhileMoving(const MotionEstimate& motion, CropRect* tiles, std::int32_t count) {
  if (!pictureMoves(motion)) return count;
  // The content moves by the global shift: a pan to the right moves it left
  // and brings new picture in at the right edge (y runs up).
  const float dx = motion.global.dx, dy = motion.global.dy;
  const bool enters[4] = {dx >= kSearchPauseShift, dx <= -kSearchPauseShift, dy >= kSearchPauseShift,
                          dy <= -kSearchPauseShift};  // left, right, bottom, top
  constexpr float kEdge = 1e-3f;
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const CropRect& t = tiles[i];
    const bool touches = (enters[0] && t.x0 <= kEdge) || (enters[1] && t.x0 + t.width >= 1.0f - kEdge) ||
                         (enters[2] && t.y0 <= kEdge) || (enters[3] && t.y0 + t.height >= 1.0f - kEdge);
    if (touches) tiles[kept++] = t;
  }
  return kept;
}

bool cropAnswerUsed(const std::uint8_t* mask, const CropRect& rect, const PersonTrack& track) {
  const bool small = track.box.y1 - track.box.y0 < kAreaCheckedHeight;
  return keyedShare(mask, rect, track.box) >= kVerifiedShare &&
         uncertainShare(mask, rect, track.box) <= kMaxUncertainShare &&
         !(small && keyedShare(mask, rect, personArea(track)) > kMaxAreaShare);
}

MaskVelocity scaledVelocity(const MaskVelocity& velocity, float scale) {
  MaskVelocity v = velocity;
  for (std::int32_t i = 0; i < v.gridColumns * v.gridRows; ++i) {
    v.regions[i].dx *= scale;
    v.regions[i].dy *= scale;
  }
  return v;
}

PictureBox personArea(const PersonTrack& track, bool expected) {
  const float mx = kPersonAreaMarginX * (track.box.x1 - track.box.x0);
  const float my = kPersonAreaMarginY * (track.box.y1 - track.box.y0);
  const float dx = expected ? track.dx : 0.0f;
  const float dy = expected ? track.dy : 0.0f;
  return PictureBox{track.box.x0 + dx - mx, track.box.y0 + dy - my, track.box.x1 + dx + mx, track.box.y1 + dy + my};
}

PeopleAnalyser::KeptCrop* PeopleAnalyser::keptFor(std::uint32_t trackId) {
  for (KeptCrop& k : kept_) {
    if (k.trackId == trackId) return &k;
  }
  return nullptr;
}

void PeopleAnalyser::runSquare(const std::uint8_t* cropRgba, Network& square, std::vector<std::uint8_t>& maskTopDown) {
  fillSegmentationInput(cropRgba, kCropSide, kCropSide, square.buffer(square.inputIndex()));
  square.run();
  const float* out = square.buffer(square.outputIndex());
  maskTopDown.resize(kCropPixels);
  for (std::size_t i = 0; i < kCropPixels; ++i) {
    const float v = std::clamp(out[i], 0.0f, 1.0f);  // NaN gives 0 below
    maskTopDown[i] = v > 0.0f ? static_cast<std::uint8_t>(v * 255.0f + 0.5f) : 0;
  }
}

void PeopleAnalyser::analyse(const std::uint8_t* crops, const CropPlan& plan, Network* square,
                             const std::uint8_t* base, std::int32_t baseWidth, std::int32_t baseHeight,
                             std::int32_t frameWidth, std::int32_t frameHeight, const MotionEstimate& motion,
                             const PeopleSearch& wanted,
                             std::vector<std::uint8_t>& mask, std::int32_t& maskWidth, std::int32_t& maskHeight) {
  // Another picture size: where people were says nothing about it.
  if (frameWidth != frameWidth_ || frameHeight != frameHeight_) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    tracks_.clear();
    schedule_.reset();
    for (KeptCrop& k : kept_) k.trackId = 0;
  }
  // The kept crops move with the content under them (a crop taken with this
  // frame, below, is where it was captured).
  bool anyKept = false;
  for (KeptCrop& k : kept_) {
    if (k.trackId == 0) continue;
    const PicturePoint shift = contentShift(motion, k.rect);
    k.rect = shifted(k.rect, shift.x, shift.y);
    k.core = shifted(k.core, shift.x, shift.y);
    anyKept = true;
  }
  const bool cropsNow = square != nullptr && plan.count > 0;
  if (!cropsNow && !anyKept) {
    // Nothing to compose (the first frames): the whole-frame mask goes as it
    // is, at its own size, so the first key waits for nothing more, and the
    // people in it are followed from it.
    maskWidth = baseWidth;
    maskHeight = baseHeight;
    const std::size_t n = static_cast<std::size_t>(baseWidth) * static_cast<std::size_t>(baseHeight);
    mask.assign(base, base + n);
    const std::int32_t found =
        findPersonRegions(base, baseWidth, baseHeight, kMinPersonArea, regions_, kMaxTracks, regionScratch_);
    // Its rows run from the bottom: the regions' boxes upside down.
    for (std::int32_t i = 0; i < found; ++i) {
      PictureBox& b = regions_[i].box;
      b = PictureBox{b.x0, 1.0f - b.y1, b.x1, 1.0f - b.y0};
    }
    followAndPlan(found, frameWidth, frameHeight, wanted, motion);
    return;
  }

  const PixelSize size = frameMaskSize(PixelSize{baseWidth, baseHeight});
  maskWidth = size.width;
  maskHeight = size.height;
  composer_.begin(base, baseWidth, baseHeight, maskWidth, maskHeight);

  for (std::int32_t i = 0; i < (square ? plan.count : 0); ++i) {
    const CropJob& job = plan.jobs[i];
    if (job.kind == CropKind::Tile) {
      runSquare(crops + static_cast<std::size_t>(i) * kCropBytes, *square, cropMask_);
      composer_.addTile(cropMask_.data(), job.rect, !wanted.zoom);
      continue;
    }
    // A zoom crop of a track that ended meanwhile is not run.
    const PersonTrack* track = tracks_.find(job.trackId);
    if (!wanted.zoom || !track) continue;
    KeptCrop* kept = keptFor(job.trackId);
    if (!kept) kept = keptFor(0);
    if (!kept) continue;  // never: at most kMaxTracks tracks, each with one
    const bool sameCrop = kept->trackId == job.trackId && kept->mask.size() == kCropPixels &&
                          kept->rect.x0 == job.rect.x0 && kept->rect.y0 == job.rect.y0 &&
                          kept->rect.width == job.rect.width && kept->rect.height == job.rect.height;
    if (sameCrop) {
      // The same crop of a still person again: blended with the last answer
      // as the whole-frame mask is, so the edge does not flicker with the
      // picture's noise.
      runSquare(crops + static_cast<std::size_t>(i) * kCropBytes, *square, cropMask_);
      blendCropMask(cropMask_.data(), kept->mask.data());
    } else {
      runSquare(crops + static_cast<std::size_t>(i) * kCropBytes, *square, kept->mask);
    }
    if (!sameCrop) kept->core = track->box;
    kept->trackId = job.trackId;
    kept->rect = job.rect;
    // A crop that shows no person where the track is, is unsure of what it
    // keys there, or keys the whole area around a small person, is not
    // composed: it would cut or flood what the whole-frame pass has there,
    // and come and go with the track.
    if (!cropAnswerUsed(kept->mask.data(), job.rect, *track)) kept->trackId = 0;
  }
  // Every followed person's newest crop, around where the person is
  // expected.
  for (const KeptCrop& k : kept_) {
    const PersonTrack* track = k.trackId != 0 ? tracks_.find(k.trackId) : nullptr;
    if (!track) continue;
    const PictureBox core = shifted(k.core, track->dx, track->dy);
    composer_.addPerson(k.mask.data(), k.rect, personArea(*track, true), core);
  }
  mask.resize(static_cast<std::size_t>(maskWidth) * static_cast<std::size_t>(maskHeight));
  composer_.finish(mask.data());

  const std::int32_t found =
      findPersonRegions(composer_.search(), maskWidth, maskHeight, kMinPersonArea, regions_, kMaxTracks, regionScratch_);
  followAndPlan(found, frameWidth, frameHeight, wanted, motion);
}

void PeopleAnalyser::followAndPlan(std::int32_t found, std::int32_t frameWidth, std::int32_t frameHeight,
                                   const PeopleSearch& wanted, const MotionEstimate& motion) {
  tracks_.update(regions_, found, static_cast<float>(frameWidth) / static_cast<float>(std::max(frameHeight, 1)));
  for (KeptCrop& k : kept_) {
    if (k.trackId != 0 && !tracks_.find(k.trackId)) k.trackId = 0;
  }
  const std::int32_t tileCount =
      wanted.search ? tilesWhileMoving(motion, tiles_, searchTiles(frameWidth, frameHeight, tiles_)) : 0;
  schedule_.plan(tiles_, tileCount, wanted.zoom ? &tracks_ : nullptr, frameWidth, frameHeight, nextPlan_,
                 motion.valid && !motion.cut && !pictureMoves(motion));
}

}  // namespace fx
