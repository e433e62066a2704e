// Following people between analyses, and the regions of a mask they are
// followed by.
#include "subject/person_tracks.h"

#include <algorithm>

namespace fx {

namespace {

PictureBox moved(const PictureBox& b, float dx, float dy) { return PictureBox{b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy}; }

bool centreInside(const PictureBox& inner, const PictureBox& outer) {
  const float x = (inner.x0 + inner.x1) / 2.0f;
  const float y = (inner.y0 + inner.y1) / 2.0f;
  return x >= outer.x0 && x <= outer.x1 && y >= outer.y0 && y <= outer.y1;
}

}  // namespace

float boxIou(const PictureBox& a, const PictureBox& b) {
  const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  if (w <= 0.0f || h <= 0.0f) return 0.0f;
  const float both = w * h;
  const float either = (a.x1 - a.x0) * (a.y1 - a.y0) + (b.x1 - b.x0) * (b.y1 - b.y0) - both;
  return either > 0.0f ? both / either : 0.0f;
}

void PersonTracks::clear() { count_ = 0; }

const PersonTrack* PersonTracks::find(std::uint32_t id) const {
  for (std::int32_t i = 0; i < count_; ++i) {
    if (tracks_[i].id == id) return &tracks_[i];
  }
  return nullptr;
}

void PersonTracks::update(const PersonRegion* regions, std::int32_t count, float frameAspect) {
  count = std::min(count, kMaxTracks);
  // Every (track, region) pair that may match, by score: the overlap, plus
  // one when the region's centre is inside the expected box, so that a
  // contained centre wins over a mere overlap.
  struct Pair {
    float score;
    std::int32_t track;
    std::int32_t region;
  };
  Pair pairs[kMaxTracks * kMaxTracks];
  std::int32_t pairCount = 0;
  PictureBox expected[kMaxTracks];
  for (std::int32_t t = 0; t < count_; ++t) {
    expected[t] = moved(tracks_[t].box, tracks_[t].dx, tracks_[t].dy);
    for (std::int32_t r = 0; r < count; ++r) {
      const float iou = boxIou(expected[t], regions[r].box);
      const bool inside = centreInside(regions[r].box, expected[t]);
      if (iou >= kTrackMatchIou || inside) pairs[pairCount++] = {iou + (inside ? 1.0f : 0.0f), t, r};
    }
  }
  std::stable_sort(pairs, pairs + pairCount, [](const Pair& a, const Pair& b) { return a.score > b.score; });
  bool trackTaken[kMaxTracks] = {};
  bool regionTaken[kMaxTracks] = {};
  for (std::int32_t p = 0; p < pairCount; ++p) {
    const Pair& pair = pairs[p];
    if (trackTaken[pair.track] || regionTaken[pair.region]) continue;
    trackTaken[pair.track] = regionTaken[pair.region] = true;
    PersonTrack& t = tracks_[pair.track];
    const PictureBox& b = regions[pair.region].box;
    // A region several times the track's size is the person and what stands
    // around them (another person, a crowd behind): the box stays where the
    // person is expected, grown by at most kMaxBoxGrowth of its size a side,
    // so the box, and the crop and key made from it, do not grow into the
    // crowd. Otherwise the region is the person's new box.
    const PictureBox& e = expected[pair.track];
    const float ew = e.x1 - e.x0, eh = e.y1 - e.y0;
    const bool tooLarge = t.age > 0 && ((b.x1 - b.x0) * (b.y1 - b.y0) > ew * eh * kCrowdRegionFactor);
    const PictureBox box = tooLarge ? PictureBox{std::max(b.x0, e.x0 - kMaxBoxGrowth * ew),
                                                 std::max(b.y0, e.y0 - kMaxBoxGrowth * eh),
                                                 std::min(b.x1, e.x1 + kMaxBoxGrowth * ew),
                                                 std::min(b.y1, e.y1 + kMaxBoxGrowth * eh)}
                                    : b;
    // The motion of the box's centre, followed smoothly: a region's box
    // changes with every mask, the person's motion much less.
    const float dx = ((box.x0 + box.x1) - (t.box.x0 + t.box.x1)) / 2.0f / static_cast<float>(t.missed + 1);
    const float dy = ((box.y0 + box.y1) - (t.box.y0 + t.box.y1)) / 2.0f / static_cast<float>(t.missed + 1);
    t.dx = t.age > 0 ? 0.5f * (t.dx + dx) : dx;
    t.dy = t.age > 0 ? 0.5f * (t.dy + dy) : dy;
    t.box = box;
    t.missed = 0;
    ++t.age;
  }
  // A track without a region of its own whose expected box lies inside a
  // region another track took is still there: two people standing close
  // make one region. Other missed tracks stay where they are expected for a
  // while, then go.
  std::int32_t kept = 0;
  for (std::int32_t t = 0; t < count_; ++t) {
    PersonTrack track = tracks_[t];
    if (!trackTaken[t]) {
      bool merged = false;
      for (std::int32_t r = 0; r < count && !merged; ++r) merged = centreInside(expected[t], regions[r].box);
      if (!merged && ++track.missed > kMaxMissedAnalyses) continue;
      if (merged) track.missed = 0;
      track.box = expected[t];
      ++track.age;
    }
    tracks_[kept++] = track;
  }
  count_ = kept;
  for (std::int32_t r = 0; r < count && count_ < kMaxTracks; ++r) {
    if (regionTaken[r]) continue;
    const PictureBox& b = regions[r].box;
    if (frameAspect > 0.0f && (b.y1 - b.y0) < kMinNewTrackTallness * (b.x1 - b.x0) * frameAspect) continue;
    PersonTrack& t = tracks_[count_++];
    t = PersonTrack{};
    t.id = nextId_++;
    t.box = regions[r].box;
  }
}

std::int32_t findPersonRegions(const std::uint8_t* mask, std::int32_t width, std::int32_t height, float minArea,
                               PersonRegion* regions, std::int32_t capacity, RegionScratch& scratch) {
  if (width <= 0 || height <= 0 || capacity <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  scratch.seen.assign(n, 0);
  std::vector<std::int32_t>& stack = scratch.stack;
  stack.clear();
  std::uint8_t* seen = scratch.seen.data();
  const auto person = [&](std::size_t i) { return seen[i] == 0 && mask[i] >= kPersonRegionThreshold; };
  std::int32_t found = 0;
  const auto minPixels = static_cast<std::int64_t>(minArea * static_cast<float>(n));
  for (std::size_t seed = 0; seed < n; ++seed) {
    if (!person(seed)) continue;
    std::int64_t size = 0;
    std::int32_t x0 = width, y0 = height, x1 = -1, y1 = -1;
    // A scanline fill: each seed's row is filled left and right as far as
    // the region reaches, and each run of the region in the rows above and
    // below that span gets one seed. The stack holds seeds, not pixels, so
    // it stays near the regions' height.
    stack.push_back(static_cast<std::int32_t>(seed));
    while (!stack.empty()) {
      const std::int32_t i = stack.back();
      stack.pop_back();
      if (!person(static_cast<std::size_t>(i))) continue;  // filled since it was pushed
      const std::int32_t y = i / width;
      const std::size_t row = static_cast<std::size_t>(y) * width;
      std::int32_t left = i % width, right = left;
      while (left > 0 && person(row + left - 1)) --left;
      while (right + 1 < width && person(row + right + 1)) ++right;
      for (std::int32_t x = left; x <= right; ++x) seen[row + x] = 1;
      size += right - left + 1;
      x0 = std::min(x0, left);
      x1 = std::max(x1, right);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
      for (const std::int32_t ny : {y - 1, y + 1}) {
        if (ny < 0 || ny >= height) continue;
        const std::size_t next = static_cast<std::size_t>(ny) * width;
        bool inRun = false;
        for (std::int32_t x = left; x <= right; ++x) {
          const bool p = person(next + x);
          if (p && !inRun) stack.push_back(static_cast<std::int32_t>(next + x));
          inRun = p;
        }
      }
    }
    if (size < std::max<std::int64_t>(minPixels, 1)) continue;
    const PersonRegion region{maskBoxToPicture(x0, y0, x1 + 1, y1 + 1, width, height),
                              static_cast<float>(static_cast<double>(size) / static_cast<double>(n))};
    // Kept largest first; a full list drops its smallest.
    std::int32_t at = found < capacity ? found++ : capacity;
    if (at == capacity && !(region.area > regions[capacity - 1].area)) continue;
    if (at == capacity) at = capacity - 1;
    while (at > 0 && regions[at - 1].area < region.area) {
      regions[at] = regions[at - 1];
      --at;
    }
    regions[at] = region;
  }
  return found;
}

}  // namespace fx
