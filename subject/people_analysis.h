// The analysis of the people anywhere in the frame, after the whole-frame
// pass: the crops the capture brought (search tiles and zoom crops, planned
// after the frame analysed before) go through the square network, their
// masks are composed with the whole-frame mask into the frame mask
// (kFrameMaskScale times the analysis size), the people in it are followed
// from analysis to analysis, and the next capture's crops are planned.
//
// The person the state describes (box, head, face, coverage) stays the one
// the whole-frame pass chose; the frame mask covers everyone. No GL, no lock:
// the worker owns one for the thread's life.
#pragma once
#include <cstdint>
#include <vector>

#include "nn/network.h"
#include "subject/mask_compose.h"
#include "subject/mask_velocity.h"
#include "subject/motion_estimator.h"
#include "subject/person_tracks.h"
#include "subject/search_schedule.h"

namespace fx {

// Regions smaller than this fraction of the picture are not followed (a
// person an eighth of the picture high covers about 1/300).
constexpr float kMinPersonArea = 1.0f / 4000.0f;
// A zoom crop keys its person's box grown by these fractions of its size on
// each side: a box's width across (people stand side by side, and a
// neighbour merged into one region has no crop of their own), a quarter of
// its height up and down.
constexpr float kPersonAreaMarginX = 1.0f;
constexpr float kPersonAreaMarginY = 0.25f;
// The area a track's zoom crop keys: its box grown by those margins, moved
// on by the track's motion when `expected` (where the person will be when
// the mask is drawn).
PictureBox personArea(const PersonTrack& track, bool expected = false);

// While the picture moves by at least this much between analysed frames
// (analysis pixels, anywhere in it: the camera or a person), the budget goes
// to the people followed, whose crops must keep up with them, and the
// worker's shorter frame leaves the mask less far behind: the search waits,
// but for the tiles at the edge a pan brings new picture in at.
constexpr float kSearchPauseShift = 0.75f;
bool pictureMoves(const MotionEstimate& motion);
// Keeps of the search tiles those to search while the picture moves like
// `motion` (all of them while it is still; those touching the edge the
// camera pans towards; none while only parts of it move) and returns how
// many, in their order.
std::int32_t tilesWhileMoving(const MotionEstimate& motion, CropRect* tiles, std::int32_t count);

// Whether a zoom crop's answer (kCropSide square, rows from the top,
// showing `rect`) is composed for `track`: it keys a person where the track
// is, is sure of what it keys there, and does not key the whole area around
// a small person (the rules and their numbers are in people_analysis.cpp).
bool cropAnswerUsed(const std::uint8_t* mask, const CropRect& rect, const PersonTrack& track);

class PeopleAnalyser {
 public:
  // Composes the frame mask of one analysed frame. crops holds plan.count
  // RGBA images of kCropSide square, rows from the bottom, one per job of
  // `plan`; square is the square segmentation network, ready to run (input
  // and output kCropSide square); it may be null when the plan has no crop. base is the whole-frame mask (analysis
  // size, bytes, rows from the bottom). Writes the frame mask (rows from the
  // bottom) into mask, resized to maskWidth * maskHeight (kFrameMaskScale
  // times the base's size; the base's own size while there is nothing to
  // compose: no crop now and none kept), then updates the
  // people followed and plans the next capture's crops (nextPlan()).
  // motion is the whole-frame pass's estimate of this frame against the one
  // before (analysis pixels): the crops kept from earlier frames move with
  // the picture's content under them.
  void analyse(const std::uint8_t* crops, const CropPlan& plan, Network* square, const std::uint8_t* base,
               std::int32_t baseWidth, std::int32_t baseHeight, std::int32_t frameWidth, std::int32_t frameHeight,
               const MotionEstimate& motion, const PeopleSearch& wanted, std::vector<std::uint8_t>& mask,
               std::int32_t& maskWidth, std::int32_t& maskHeight);

  const CropPlan& nextPlan() const { return nextPlan_; }
  const PersonTracks& tracks() const { return tracks_; }

 private:
  // A zoom crop's mask kept with its track for the analyses it is not
  // zoomed on again.
  struct KeptCrop {
    std::uint32_t trackId = 0;  // 0: unused
    CropRect rect;  // where its mask lies now: moved on with the content since it was taken
    // The person's box the crop decides in: the track's box when the crop
    // was made, moved on with the content as rect is, kept while the same
    // crop is run again. A still person's box alternates from analysis to
    // analysis as an arm or a leg merges in and out (the crop deciding at
    // the box's edge changes what the next box is made of); a core that
    // followed it would make the key at that arm alternate with it.
    PictureBox core;
    std::vector<std::uint8_t> mask;  // kCropSide square, rows from the top
  };
  KeptCrop* keptFor(std::uint32_t trackId);
  // Follows the people in regions_ (found of them) and plans the next crops.
  void followAndPlan(std::int32_t found, std::int32_t frameWidth, std::int32_t frameHeight, const PeopleSearch& wanted,
                     const MotionEstimate& motion);
  static void runSquare(const std::uint8_t* cropRgba, Network& square, std::vector<std::uint8_t>& maskTopDown);

  MaskComposer composer_;
  PersonTracks tracks_;
  SearchSchedule schedule_;
  CropPlan nextPlan_;
  KeptCrop kept_[kMaxTracks];
  std::vector<std::uint8_t> cropMask_;  // one crop's mask, rows from the top
  RegionScratch regionScratch_;
  PersonRegion regions_[kMaxTracks];
  CropRect tiles_[kMaxSearchTiles];
  std::int32_t frameWidth_ = 0;
  std::int32_t frameHeight_ = 0;
};

// A mask velocity measured in analysis pixels, in pixels of a mask `scale`
// times as large each way.
MaskVelocity scaledVelocity(const MaskVelocity& velocity, float scale);

}  // namespace fx
