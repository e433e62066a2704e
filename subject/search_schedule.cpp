// The budget of square-network runs: tiles in turn, people by waiting time.
#include "subject/search_schedule.h"

#include <algorithm>
#include <cmath>

namespace fx {

bool keepsCrop(const PictureBox& box, const CropRect& rect, const CropRect& fresh) {
  const float mx = kCropKeepMargin * rect.width;
  const float my = kCropKeepMargin * rect.height;
  // An edge of the crop at or beyond the picture's edge needs no margin:
  // the person cannot leave the crop there without leaving the picture.
  const bool left = rect.x0 <= 0.0f || box.x0 >= rect.x0 + mx;
  const bool right = rect.x0 + rect.width >= 1.0f || box.x1 <= rect.x0 + rect.width - mx;
  const bool bottom = rect.y0 <= 0.0f || box.y0 >= rect.y0 + my;
  const bool top = rect.y0 + rect.height >= 1.0f || box.y1 <= rect.y0 + rect.height - my;
  // A crop much larger than the person wastes the network's rows.
  return left && right && bottom && top && fresh.width >= kCropShrinkShare * rect.width;
}

bool boxMoved(const PictureBox& before, const PictureBox& now) {
  // Along one axis: both edges shifted the same way, by the smaller shift.
  const auto shift = [](float low0, float high0, float low1, float high1) {
    const float a = low1 - low0;
    const float b = high1 - high0;
    return (a > 0.0f) == (b > 0.0f) ? std::min(std::fabs(a), std::fabs(b)) : 0.0f;
  };
  const float sx = shift(before.x0, before.x1, now.x0, now.x1);
  const float sy = shift(before.y0, before.y1, now.y0, now.y1);
  return sx > kBoxMovedShare * (before.x1 - before.x0) || sy > kBoxMovedShare * (before.y1 - before.y0);
}

void SearchSchedule::reset() {
  nextTile_ = 0;
  plans_ = 0;
  for (Zoomed& z : zoomed_) z = Zoomed{};
}

SearchSchedule::Zoomed* SearchSchedule::zoomed(std::uint32_t trackId) {
  for (Zoomed& z : zoomed_) {
    if (z.trackId == trackId) return &z;
  }
  return nullptr;
}

const CropRect* SearchSchedule::lastCrop(std::uint32_t trackId) const {
  for (const Zoomed& z : zoomed_) {
    if (z.trackId == trackId) return &z.rect;
  }
  return nullptr;
}

void SearchSchedule::plan(const CropRect* tiles, std::int32_t tileCount, const PersonTracks* tracks,
                          std::int32_t frameWidth, std::int32_t frameHeight, CropPlan& out, bool pictureStill) {
  ++plans_;
  out.count = 0;
  // Tracks that ended free their record.
  for (Zoomed& z : zoomed_) {
    if (z.trackId != 0 && (!tracks || !tracks->find(z.trackId))) z = Zoomed{};
  }
  // The people who want a crop now: on a still picture someone whose crop
  // stays as it is comes again only every kStillRezoomPlans plans (the same
  // crop's answer changes little), and the search has the other runs.
  std::int32_t order[kMaxTracks];
  CropRect fresh[kMaxTracks];  // by track: the crop its box would get afresh
  std::int32_t trackCount = 0;
  for (std::int32_t i = 0; i < (tracks ? tracks->count() : 0); ++i) {
    const PersonTrack& track = tracks->tracks()[i];
    fresh[i] = personCrop(track.box, frameWidth, frameHeight);
    if (!zoomSharpens(fresh[i], frameWidth, frameHeight)) continue;
    const Zoomed* z = zoomed(track.id);
    const bool settled = pictureStill && z && plans_ - z->lastPlan < kStillRezoomPlans &&
                         keepsCrop(track.box, z->rect, fresh[i]) && !boxMoved(z->box, track.box);
    if (!settled) order[trackCount++] = i;
  }
  std::int32_t searchRuns = 0;
  if (tileCount > 0) searchRuns = std::min(tileCount, std::max(1, kCropRunsPerFrame - trackCount));
  const std::int32_t personRuns = std::min(trackCount, kCropRunsPerFrame - searchRuns);

  // People first in the plan: never zoomed on, then the longest waiting,
  // then the older track. Of those never zoomed on, the ones missed since
  // they were found come first: the search found them in a tile that has
  // moved on, and without a crop they are dropped after kMaxMissedAnalyses.
  const auto waited = [&](std::int32_t i) {
    const PersonTrack& t = tracks->tracks()[i];
    const Zoomed* z = zoomed(t.id);
    return z ? plans_ - z->lastPlan : plans_ + 1 + static_cast<std::uint64_t>(std::max(t.missed, 0));
  };
  std::stable_sort(order, order + trackCount, [&](std::int32_t a, std::int32_t b) { return waited(a) > waited(b); });
  for (std::int32_t k = 0; k < personRuns; ++k) {
    const PersonTrack& track = tracks->tracks()[order[k]];
    const CropRect& crop = fresh[order[k]];
    Zoomed* z = zoomed(track.id);
    if (!z) {
      z = std::find_if(std::begin(zoomed_), std::end(zoomed_), [](const Zoomed& r) { return r.trackId == 0; });
      z->trackId = track.id;
      z->rect = crop;
    } else if (!keepsCrop(track.box, z->rect, crop)) {
      z->rect = crop;
    }
    z->lastPlan = plans_;
    z->box = track.box;
    CropJob& job = out.jobs[out.count++];
    job.kind = CropKind::Person;
    job.trackId = track.id;
    job.rect = z->rect;
  }
  if (nextTile_ >= tileCount) nextTile_ = 0;
  for (std::int32_t k = 0; k < searchRuns; ++k) {
    CropJob& job = out.jobs[out.count++];
    job.kind = CropKind::Tile;
    job.trackId = 0;
    job.rect = tiles[nextTile_];
    nextTile_ = (nextTile_ + 1) % tileCount;
  }
}

}  // namespace fx
