// The people the analysis follows from one analysed frame to the next: each
// connected region of the frame mask is matched to the track it continues,
// by where the track is expected (its box moved on by its last motion), so
// two people who cross keep their tracks; a track whose expected place lies
// in a region another track took (people standing close, one region) stays
// where it is expected. A track missing for up to
// kMaxMissedAnalyses analyses is kept where it is expected (a person lost for
// a frame or two stays); after that it is dropped. Regions no track claims
// start new tracks. No GL, no lock: the worker owns one.
#pragma once
#include <cstdint>
#include <vector>

#include "subject/tiles.h"

namespace fx {

// A connected region of person pixels of the frame mask.
struct PersonRegion {
  PictureBox box;
  float area = 0.0f;  // fraction of the picture
};

struct PersonTrack {
  std::uint32_t id = 0;  // from 1, never reused by one PersonTracks
  PictureBox box;        // where the person is (or is expected, while missed)
  float dx = 0.0f;       // the box's motion per analysis (picture coordinates)
  float dy = 0.0f;
  std::int32_t missed = 0;  // analyses in a row without a region
  std::int32_t age = 0;     // analyses since the track started
};

constexpr std::int32_t kMaxTracks = 12;
constexpr std::int32_t kMaxMissedAnalyses = 2;
// A region matches a track when their boxes (the track's as expected)
// overlap by at least this intersection over union, or when its centre lies
// within the expected box.
constexpr float kTrackMatchIou = 0.1f;
// A region of more than kCrowdRegionFactor times a track's box is the person
// with others around them: the track's box then grows by at most
// kMaxBoxGrowth of its size a side per analysis. (A person first found in
// part, by a tile, grows to their whole size at once.)
constexpr float kCrowdRegionFactor = 2.5f;
constexpr float kMaxBoxGrowth = 0.1f;
// The least height / width (pixels) of a region that starts a track: whole
// people, standing or walking, are taller than wide; the blur of a crowd
// behind a player, or a row of spectators, is wider than high.
constexpr float kMinNewTrackTallness = 0.8f;

class PersonTracks {
 public:
  // Takes this analysis's regions (largest first; at most kMaxTracks are
  // followed). Tracks and regions are paired best overlap first. A region
  // no track claims starts one only when it stands upright: at least
  // kMinNewTrackTallness times as high as wide in pixels (frameAspect: the
  // picture's width / height; 0 takes every region).
  void update(const PersonRegion* regions, std::int32_t count, float frameAspect = 0.0f);
  void clear();

  const PersonTrack* tracks() const { return tracks_; }
  std::int32_t count() const { return count_; }
  // The track with this id, null when there is none.
  const PersonTrack* find(std::uint32_t id) const;

 private:
  PersonTrack tracks_[kMaxTracks];
  std::int32_t count_ = 0;
  std::uint32_t nextId_ = 1;
};

float boxIou(const PictureBox& a, const PictureBox& b);

// Scratch of findPersonRegions, kept by the caller so a stable picture
// allocates nothing: a visited flag per pixel and the fill's stack of seeds
// (one per run of a region in a row, near the regions' height).
struct RegionScratch {
  std::vector<std::uint8_t> seen;
  std::vector<std::int32_t> stack;
};

// The connected regions (4-connected) of a mask's pixels at or above
// threshold, at least minArea of the picture each, largest first, at most
// `capacity`. mask is width * height bytes, rows from the top.
constexpr std::uint8_t kPersonRegionThreshold = 128;
std::int32_t findPersonRegions(const std::uint8_t* mask, std::int32_t width, std::int32_t height, float minArea,
                               PersonRegion* regions, std::int32_t capacity, RegionScratch& scratch);

}  // namespace fx
