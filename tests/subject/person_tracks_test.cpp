// Following people between analyses (entering, leaving, crossing, lost for
// a frame) and the regions of a mask they are followed by.
#include "subject/person_tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace fx {
namespace {

// A person 0.08 wide and 0.3 high whose box starts at x.
PersonRegion at(float x, float area = 0.02f) { return PersonRegion{{x, 0.3f, x + 0.08f, 0.6f}, area}; }

// The id of the track whose box is the region's, 0 when none is.
std::uint32_t idOf(const PersonTracks& tracks, const PersonRegion& r) {
  for (std::int32_t i = 0; i < tracks.count(); ++i) {
    const PersonTrack& t = tracks.tracks()[i];
    if (t.missed == 0 && t.box.x0 == r.box.x0 && t.box.y0 == r.box.y0 && t.box.x1 == r.box.x1) return t.id;
  }
  return 0;
}

struct Step {
  std::vector<float> regions;       // each region's x
  std::vector<std::uint32_t> ids;   // the track each region continues or starts
  std::int32_t tracks;              // tracks followed after the step
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

TEST(PersonTracks, FollowPeopleFromAnalysisToAnalysis) {
  const Scenario scenarios[] = {
      {"entering", {{{0.2f}, {1}, 1}, {{0.2f, 0.7f}, {1, 2}, 2}, {{0.21f, 0.69f}, {1, 2}, 2}}},
      // The second person leaves: kept while missed up to kMaxMissedAnalyses.
      {"leaving", {{{0.2f, 0.7f}, {1, 2}, 2}, {{0.2f}, {1}, 2}, {{0.2f}, {1}, 2}, {{0.2f}, {1}, 1}}},
      {"lost for a frame", {{{0.4f}, {1}, 1}, {{}, {}, 1}, {{0.41f}, {1}, 1}}},
      {"lost for two frames", {{{0.4f}, {1}, 1}, {{}, {}, 1}, {{}, {}, 1}, {{0.4f}, {1}, 1}}},
      {"gone for three", {{{0.4f}, {1}, 1}, {{}, {}, 1}, {{}, {}, 1}, {{}, {}, 0}, {{0.4f}, {2}, 1}}},
      // Two people walk towards each other and cross: where each is expected
      // (moved on by its motion) decides, not where each was.
      {"crossing",
       {{{0.30f, 0.50f}, {1, 2}, 2},
        {{0.36f, 0.44f}, {1, 2}, 2},
        {{0.38f, 0.42f}, {2, 1}, 2},
        {{0.32f, 0.48f}, {2, 1}, 2}}},
      // A person speeding up keeps one track although the boxes of the last
      // analyses barely overlap.
      {"speeding up", {{{0.1f}, {1}, 1}, {{0.14f}, {1}, 1}, {{0.20f}, {1}, 1}, {{0.27f}, {1}, 1}, {{0.34f}, {1}, 1}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    PersonTracks tracks;
    int stepIndex = 0;
    for (const Step& step : s.steps) {
      SCOPED_TRACE(stepIndex++);
      std::vector<PersonRegion> regions;
      for (float x : step.regions) regions.push_back(at(x));
      tracks.update(regions.data(), static_cast<std::int32_t>(regions.size()));
      EXPECT_EQ(tracks.count(), step.tracks);
      for (std::size_t r = 0; r < regions.size(); ++r) EXPECT_EQ(idOf(tracks, regions[r]), step.ids[r]) << r;
    }
  }
}

TEST(PersonTracks, AMissedTrackIsKeptWhereItIsExpected) {
  PersonTracks tracks;
  const PersonRegion a = at(0.2f), b = at(0.25f);
  tracks.update(&a, 1);
  tracks.update(&b, 1);
  tracks.update(nullptr, 0);
  ASSERT_EQ(tracks.count(), 1);
  const PersonTrack& t = tracks.tracks()[0];
  EXPECT_EQ(t.missed, 1);
  // Moving 0.05 per analysis, smoothed: a little beyond its last box.
  EXPECT_GT(t.box.x0, 0.25f);
  EXPECT_LT(t.box.x0, 0.31f);
}

// Two people standing close make one region: both tracks stay for as long as
// it holds them, and each takes its own region again when they part.
TEST(PersonTracks, PeopleStandingCloseKeepTheirTracksInOneRegion) {
  PersonTracks tracks;
  const PersonRegion apart[] = {at(0.30f), at(0.40f)};
  tracks.update(apart, 2);
  const PersonRegion together{{0.30f, 0.3f, 0.48f, 0.6f}, 0.04f};
  for (int i = 0; i < 3 * kMaxMissedAnalyses; ++i) {
    tracks.update(&together, 1);
    ASSERT_EQ(tracks.count(), 2) << i;
  }
  tracks.update(apart, 2);
  EXPECT_EQ(idOf(tracks, apart[0]), 1u);
  EXPECT_EQ(idOf(tracks, apart[1]), 2u);
}

// Only an upright region starts a track: a wide one (a crowd's blur, a row
// of spectators) does not, in picture pixels; a tracked person whose region
// turns wide (arms spread) keeps their track.
TEST(PersonTracks, OnlyUprightRegionsStartTracks) {
  const float aspect = 16.0f / 9.0f;
  const PersonRegion standing{{0.4f, 0.2f, 0.45f, 0.6f}, 0.01f};   // 96 x 432 px at 1080p
  const PersonRegion crowd{{0.0f, 0.2f, 0.3f, 0.5f}, 0.05f};       // 576 x 324 px
  const PersonRegion square{{0.6f, 0.2f, 0.7f, 0.38f}, 0.01f};     // 192 x 194 px: taken
  const PersonRegion regions[] = {crowd, standing, square};
  PersonTracks tracks;
  tracks.update(regions, 3, aspect);
  ASSERT_EQ(tracks.count(), 2);
  EXPECT_EQ(idOf(tracks, standing), 1u);
  EXPECT_EQ(idOf(tracks, square), 2u);
  const PersonRegion spread{{0.36f, 0.2f, 0.49f, 0.55f}, 0.02f};  // 250 x 378 px, then wider still
  const PersonRegion wider{{0.33f, 0.3f, 0.52f, 0.55f}, 0.02f};
  tracks.update(&spread, 1, aspect);
  tracks.update(&wider, 1, aspect);
  EXPECT_NE(tracks.find(1), nullptr);
  EXPECT_EQ(tracks.find(1)->missed, 0);
  // Without the picture's aspect every region starts a track.
  PersonTracks all;
  all.update(regions, 3);
  EXPECT_EQ(all.count(), 3);
}

TEST(PersonTracks, AtMostMaxTracksLargestFirst) {
  std::vector<PersonRegion> regions;
  for (int i = 0; i < kMaxTracks + 3; ++i) regions.push_back(at(0.09f * i, 0.1f - 0.005f * i));
  PersonTracks tracks;
  tracks.update(regions.data(), static_cast<std::int32_t>(regions.size()));
  EXPECT_EQ(tracks.count(), kMaxTracks);
  EXPECT_NE(tracks.find(1), nullptr);
  EXPECT_EQ(tracks.find(kMaxTracks + 1), nullptr);
}

TEST(PersonRegions, ConnectedRegionsLargestFirstSmallOnesLeftOut) {
  constexpr std::int32_t kW = 40, kH = 20;
  std::vector<std::uint8_t> mask(kW * kH, 0);
  const auto fill = [&](int x0, int y0, int x1, int y1, std::uint8_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) mask[y * kW + x] = v;
  };
  fill(2, 2, 6, 18, 255);    // 64 pixels, rows from the top
  fill(20, 5, 30, 15, 200);  // 100 pixels
  fill(34, 1, 35, 2, 255);   // 1 pixel: below the smallest area
  fill(10, 10, 14, 14, 127);  // below the threshold
  // Touching only at a corner: two regions.
  fill(36, 10, 38, 12, 255);
  fill(38, 12, 40, 14, 255);
  RegionScratch scratch;
  PersonRegion regions[kMaxTracks];
  const std::int32_t n = findPersonRegions(mask.data(), kW, kH, 3.0f / (kW * kH), regions, kMaxTracks, scratch);
  ASSERT_EQ(n, 4);
  EXPECT_FLOAT_EQ(regions[0].area, 100.0f / (kW * kH));
  EXPECT_FLOAT_EQ(regions[0].box.x0, 20.0f / kW);
  EXPECT_FLOAT_EQ(regions[0].box.x1, 30.0f / kW);
  EXPECT_FLOAT_EQ(regions[0].box.y0, 1.0f - 15.0f / kH);  // picture y up
  EXPECT_FLOAT_EQ(regions[0].box.y1, 1.0f - 5.0f / kH);
  EXPECT_FLOAT_EQ(regions[1].area, 64.0f / (kW * kH));
  EXPECT_FLOAT_EQ(regions[2].area, 4.0f / (kW * kH));
  EXPECT_FLOAT_EQ(regions[3].area, 4.0f / (kW * kH));
  // A full list keeps the largest.
  const std::int32_t two = findPersonRegions(mask.data(), kW, kH, 0.0f, regions, 2, scratch);
  ASSERT_EQ(two, 2);
  EXPECT_FLOAT_EQ(regions[0].area, 100.0f / (kW * kH));
  EXPECT_FLOAT_EQ(regions[1].area, 64.0f / (kW * kH));
}

// The fill against a plain pixel-by-pixel flood fill, on masks whose regions
// wind (combs, spirals, noise at several densities): the same areas and boxes
// in the same order.
TEST(PersonRegions, TheFillFindsWhatAPixelFloodFillFinds) {
  constexpr std::int32_t kW = 61, kH = 37;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const int density : {30, 50, 60, 75}) {
    SCOPED_TRACE(density);
    std::vector<std::uint8_t> mask(kW * kH);
    for (std::uint8_t& v : mask) v = byte(random) < density * 255 / 100 ? 200 : 20;
    // A comb and a spiral arm over the noise: runs that part and meet again.
    for (int y = 2; y < 30; ++y) mask[y * kW + 3] = 255;
    for (int x = 3; x < 20; x += 2)
      for (int y = 2; y < 12; ++y) mask[y * kW + x] = 255;
    for (int x = 30; x < 58; ++x) mask[20 * kW + x] = mask[34 * kW + x] = 255;
    for (int y = 20; y < 35; ++y) mask[y * kW + 57] = mask[y * kW + 30] = 255;
    // The reference: 4-connected, one pixel at a time.
    std::vector<int> label(mask.size(), 0);
    std::vector<std::pair<float, PictureBox>> expected;
    for (int seed = 0; seed < kW * kH; ++seed) {
      if (label[seed] != 0 || mask[seed] < kPersonRegionThreshold) continue;
      int size = 0, x0 = kW, y0 = kH, x1 = -1, y1 = -1;
      std::vector<int> todo = {seed};
      label[seed] = 1;
      while (!todo.empty()) {
        const int i = todo.back();
        todo.pop_back();
        const int x = i % kW, y = i / kW;
        ++size;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        for (const int j : {x > 0 ? i - 1 : -1, x + 1 < kW ? i + 1 : -1, y > 0 ? i - kW : -1, y + 1 < kH ? i + kW : -1}) {
          if (j >= 0 && label[j] == 0 && mask[j] >= kPersonRegionThreshold) {
            label[j] = 1;
            todo.push_back(j);
          }
        }
      }
      expected.push_back({static_cast<float>(size) / (kW * kH), maskBoxToPicture(x0, y0, x1 + 1, y1 + 1, kW, kH)});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (expected.size() > kMaxTracks) expected.resize(kMaxTracks);
    RegionScratch scratch;
    PersonRegion regions[kMaxTracks];
    const std::int32_t n = findPersonRegions(mask.data(), kW, kH, 0.0f, regions, kMaxTracks, scratch);
    ASSERT_EQ(n, static_cast<std::int32_t>(expected.size()));
    for (std::int32_t r = 0; r < n; ++r) {
      EXPECT_FLOAT_EQ(regions[r].area, expected[r].first) << r;
      // Regions of equal area may come in either order: boxes are checked
      // where the area is unique.
      const bool unique = std::count_if(expected.begin(), expected.end(),
                                        [&](const auto& e) { return e.first == expected[r].first; }) == 1;
      if (!unique) continue;
      EXPECT_FLOAT_EQ(regions[r].box.x0, expected[r].second.x0) << r;
      EXPECT_FLOAT_EQ(regions[r].box.y0, expected[r].second.y0) << r;
      EXPECT_FLOAT_EQ(regions[r].box.x1, expected[r].second.x1) << r;
      EXPECT_FLOAT_EQ(regions[r].box.y1, expected[r].second.y1) << r;
    }
  }
}

}  // namespace
}  // namespace fx
