// The budget of square-network runs each analysed frame may spend besides
// the whole-frame pass, shared between the search tiles and the zoom crops
// of the people being followed, whatever their size while a crop resolves
// them better than the whole-frame pass (`zoomSharpens`: a crop keys even a
// person the whole-frame pass gives 70 rows sharper: limbs, hair, the gap to
// a neighbour; not someone who fills a close-up). The search always gets at least one run while it is
// on, taking the tiles in turn (most useful first), so a new person anywhere
// is found within ceil(tiles / search runs) analyses; people get the rest,
// those never zoomed on first (of them, first those the mask has lost since
// a tile found them), then the longest waiting. No GL, no lock: the
// worker owns one and the plan travels with the next capture.
#pragma once
#include <cstdint>

#include "subject/person_tracks.h"
#include "subject/tiles.h"

namespace fx {

// What an effect asks of the analysis besides the whole-frame pass.
struct PeopleSearch {
  bool search = false;  // search tiles find people of any size
  bool zoom = false;    // each person found is keyed from a zoom crop
  bool any() const { return search || zoom; }
};

// Square-network runs per analysed frame besides the whole-frame pass.
// Two keep the worker's time per analysed frame of a 1080p picture, with
// the face network, under 12 ms on one core; a new person anywhere is found
// within as many analyses as there are tiles (eight at 16:9: 0.27 s at 30
// analyses per second).
constexpr std::int32_t kCropRunsPerFrame = 2;
// On a still picture a person whose crop stays as it is is zoomed on again
// after this many plans at the soonest; a person never zoomed on, whose box
// has left their crop or has moved since their last crop (boxMoved), comes
// at once.
constexpr std::uint64_t kStillRezoomPlans = 2;
enum class CropKind : std::int32_t { Tile = 0, Person = 1 };

struct CropJob {
  CropKind kind = CropKind::Tile;
  std::uint32_t trackId = 0;  // Person: the track zoomed on
  CropRect rect;
};

// The crops one capture takes, in order, each kCropSide square.
struct CropPlan {
  std::int32_t count = 0;
  CropJob jobs[kCropRunsPerFrame];
};

class SearchSchedule {
 public:
  // Plans the crops of the next capture: `tiles` (tileCount, 0 when the
  // search is off) and the tracks' zoom crops (null when zoom is off), at
  // most kCropRunsPerFrame in all, people first. pictureStill: nothing moved
  // between the last two analysed frames.
  void plan(const CropRect* tiles, std::int32_t tileCount, const PersonTracks* tracks, std::int32_t frameWidth,
            std::int32_t frameHeight, CropPlan& out, bool pictureStill = false);
  // Forgets the turn and who waited (a new picture size, a cut).
  void reset();

  // The crop a track was last zoomed with, kept while the person stays well
  // inside it: a still person is cropped the same way every time, so the
  // network sees the same picture and the mask does not flicker.
  const CropRect* lastCrop(std::uint32_t trackId) const;

 private:
  struct Zoomed {
    std::uint32_t trackId = 0;  // 0: unused
    std::uint64_t lastPlan = 0;
    CropRect rect;
    PictureBox box;  // the track's box when it was last zoomed on
  };
  Zoomed* zoomed(std::uint32_t trackId);

  std::int32_t nextTile_ = 0;
  std::uint64_t plans_ = 0;
  Zoomed zoomed_[kMaxTracks];
};

// Whether a person's crop `rect` is kept for their box now: the box lies
// inside it with at least kCropKeepMargin of the rect's side free on every
// side that is inside the picture, and the crop the box would get afresh
// (`fresh`) is at least kCropShrinkShare of the rect's side. The band between
// making a crop (the box at 1 / kPersonCropMargin of its side) and keeping it
// holds one crop for a box that changes from analysis to analysis (a person
// alone, then with a neighbour merged in): the same crop's answers are
// blended, a new crop's answer is taken whole, and an edge that jumps between
// two framings shows as flicker.
constexpr float kCropKeepMargin = 0.06f;
constexpr float kCropShrinkShare = 0.65f;
bool keepsCrop(const PictureBox& box, const CropRect& rect, const CropRect& fresh);

// Whether a person's box has moved as a whole since `before`: both its
// edges along an axis shifted the same way by more than kBoxMovedShare of
// its size. The motion estimate can miss one person walking slowly across
// a still background (a few pixels an analysis, a small part of each
// region), and a moving person must not wait for their crop as a still one
// does. One edge alone moving (an arm or a neighbour merging in and out of
// a still person's region) is not the person moving.
constexpr float kBoxMovedShare = 0.04f;
bool boxMoved(const PictureBox& before, const PictureBox& now);

}  // namespace fx
