// The budget of square-network runs: tiles in turn within a bounded number
// of analyses, people by waiting time, stable crops for still people.
#include "subject/search_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace fx {
namespace {

PersonRegion personAt(float x) { return PersonRegion{{x, 0.3f, x + 0.05f, 0.5f}, 0.01f}; }

struct Case {
  const char* name;
  std::int32_t tiles;   // search tiles (0: search off)
  std::int32_t people;  // tracks followed (-1: zoom off)
  std::int32_t tileRuns;
  std::int32_t personRuns;
};

TEST(SearchSchedule, SharesTheBudgetBetweenSearchAndPeople) {
  const Case cases[] = {
      {"nobody yet", 8, 0, kCropRunsPerFrame, 0},
      {"one person", 8, 1, kCropRunsPerFrame - 1, 1},
      // The search keeps one run however many people there are.
      {"four people", 8, 4, 1, kCropRunsPerFrame - 1},
      {"search off", 0, 4, 0, kCropRunsPerFrame},
      {"search off, two people", 0, 2, 0, 2},
      {"zoom off", 8, -1, kCropRunsPerFrame, 0},
      {"fewer tiles than runs", 2, 0, 2, 0},
      {"one tile", 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CropRect tiles[kMaxSearchTiles];
    const std::int32_t tileCount = c.tiles > 0 ? searchTiles(1920, 1080, tiles) : 0;
    ASSERT_GE(tileCount, c.tiles);
    PersonTracks tracks;
    std::vector<PersonRegion> regions;
    for (int i = 0; i < std::max(c.people, 0); ++i) regions.push_back(personAt(0.1f + 0.2f * i));
    tracks.update(regions.data(), static_cast<std::int32_t>(regions.size()));
    SearchSchedule schedule;
    CropPlan plan;
    std::set<std::uint32_t> zoomed;
    std::vector<std::int32_t> tileSeen(static_cast<std::size_t>(c.tiles), 0);
    // Over enough plans every tile and every person comes.
    const int plans = 2 * (c.tiles + c.people + 2);
    for (int p = 0; p < plans; ++p) {
      schedule.plan(tiles, c.tiles, c.people >= 0 ? &tracks : nullptr, 1920, 1080, plan);
      std::int32_t tileRuns = 0, personRuns = 0;
      for (std::int32_t j = 0; j < plan.count; ++j) {
        const CropJob& job = plan.jobs[j];
        if (job.kind == CropKind::Tile) {
          ++tileRuns;
          for (int t = 0; t < c.tiles; ++t) {
            if (job.rect.x0 == tiles[t].x0 && job.rect.y0 == tiles[t].y0) {
              // Each tile comes again within ceil(tiles / tile runs) plans.
              if (tileSeen[t] > 0) {
                EXPECT_LE(p + 1 - tileSeen[t], (c.tiles + c.tileRuns - 1) / c.tileRuns);
              }
              tileSeen[t] = p + 1;
            }
          }
        } else {
          ++personRuns;
          ASSERT_NE(tracks.find(job.trackId), nullptr);
          zoomed.insert(job.trackId);
        }
      }
      EXPECT_EQ(tileRuns, c.tileRuns);
      EXPECT_EQ(personRuns, c.personRuns);
      EXPECT_LE(plan.count, kCropRunsPerFrame);
    }
    for (int t = 0; t < c.tiles; ++t) EXPECT_GT(tileSeen[t], 0) << t;
    EXPECT_EQ(zoomed.size(), static_cast<std::size_t>(c.personRuns > 0 ? c.people : 0));
  }
}

TEST(SearchSchedule, NewPeopleFirstThenTheLongestWaiting) {
  PersonTracks tracks;
  std::vector<PersonRegion> regions = {personAt(0.1f), personAt(0.3f), personAt(0.5f), personAt(0.7f)};
  tracks.update(regions.data(), 4);
  SearchSchedule schedule;
  CropPlan plan;
  std::map<std::uint32_t, int> lastZoom;  // plan number by track; absent: never
  for (int p = 0; p < 12; ++p) {
    // A fifth person enters after a few plans.
    if (p == 3) regions.push_back(personAt(0.85f));
    tracks.update(regions.data(), static_cast<std::int32_t>(regions.size()));
    schedule.plan(nullptr, 0, &tracks, 1920, 1080, plan);
    ASSERT_EQ(plan.count, kCropRunsPerFrame);
    // Every track chosen has waited at least as long as every track left out.
    const auto waited = [&](std::uint32_t id) { return lastZoom.count(id) ? p - lastZoom[id] : 1000 + p; };
    int leastChosen = 1 << 30;
    for (int j = 0; j < plan.count; ++j) leastChosen = std::min(leastChosen, waited(plan.jobs[j].trackId));
    for (int t = 0; t < tracks.count(); ++t) {
      const std::uint32_t id = tracks.tracks()[t].id;
      const bool chosen = std::any_of(plan.jobs, plan.jobs + plan.count,
                                      [&](const CropJob& job) { return job.trackId == id; });
      if (!chosen) {
        EXPECT_LE(waited(id), leastChosen) << "plan " << p << " left out track " << id;
      }
    }
    // The newcomer comes in the plan right after it appeared.
    if (p == 3) {
      EXPECT_TRUE(std::any_of(plan.jobs, plan.jobs + plan.count, [](const CropJob& j) { return j.trackId == 5u; }));
    }
    for (int j = 0; j < plan.count; ++j) lastZoom[plan.jobs[j].trackId] = p;
  }
}

// People the search finds in a tile are in the mask only while that tile is
// run: without a crop of their own they are dropped kMaxMissedAnalyses
// analyses later. Of those never zoomed on, they come first, before people
// the whole-frame pass keeps in the mask.
TEST(SearchSchedule, PeopleOnlyTheSearchFoundAreZoomedOnBeforeTheyAreDropped) {
  CropRect tiles[kMaxSearchTiles];
  const std::int32_t tileCount = searchTiles(1920, 1080, tiles);
  // Four people found at once; the last two only in a search tile.
  const std::vector<PersonRegion> all = {personAt(0.1f), personAt(0.3f), personAt(0.5f), personAt(0.7f)};
  const std::vector<PersonRegion> kept(all.begin(), all.begin() + 2);
  PersonTracks tracks;
  tracks.update(all.data(), static_cast<std::int32_t>(all.size()));
  std::vector<std::uint32_t> searchOnly = {tracks.tracks()[2].id, tracks.tracks()[3].id};
  SearchSchedule schedule;
  CropPlan plan;
  std::set<std::uint32_t> zoomed;
  schedule.plan(tiles, tileCount, &tracks, 1920, 1080, plan);
  for (std::int32_t j = 0; j < plan.count; ++j) zoomed.insert(plan.jobs[j].trackId);
  for (std::int32_t missed = 1; missed <= kMaxMissedAnalyses; ++missed) {
    tracks.update(kept.data(), static_cast<std::int32_t>(kept.size()));
    schedule.plan(tiles, tileCount, &tracks, 1920, 1080, plan);
    for (std::int32_t j = 0; j < plan.count; ++j) zoomed.insert(plan.jobs[j].trackId);
  }
  for (std::uint32_t id : searchOnly) {
    ASSERT_NE(tracks.find(id), nullptr) << "track " << id << " is dropped only after this";
    EXPECT_TRUE(zoomed.count(id)) << "track " << id << " was never zoomed on while it was followed";
  }
}

TEST(SearchSchedule, AStillPersonKeepsTheirCropAMovingOneGetsANewOne) {
  PersonTracks tracks;
  PersonRegion r = personAt(0.4f);
  tracks.update(&r, 1);
  SearchSchedule schedule;
  CropPlan plan;
  schedule.plan(nullptr, 0, &tracks, 1920, 1080, plan);
  ASSERT_EQ(plan.count, 1);
  const CropRect first = plan.jobs[0].rect;
  // A box that changes a little, as every mask's does.
  r.box.x0 += 0.002f;
  r.box.y1 -= 0.003f;
  tracks.update(&r, 1);
  schedule.plan(nullptr, 0, &tracks, 1920, 1080, plan);
  EXPECT_EQ(plan.jobs[0].rect.x0, first.x0);
  EXPECT_EQ(plan.jobs[0].rect.y0, first.y0);
  EXPECT_EQ(plan.jobs[0].rect.width, first.width);
  // Walking towards the crop's edge: a new crop around them.
  r.box.x0 += 0.05f;
  r.box.x1 += 0.05f;
  tracks.update(&r, 1);
  schedule.plan(nullptr, 0, &tracks, 1920, 1080, plan);
  EXPECT_GT(plan.jobs[0].rect.x0, first.x0 + 0.03f);
  EXPECT_TRUE(keepsCrop(r.box, plan.jobs[0].rect, personCrop(r.box, 1920, 1080)));
}

// Someone nearly the picture's height is zoomed on like a small person,
// with a crop that holds their whole box (taller than the picture, centred on
// it up and down): the crop keys their limbs and hair at the network's full
// resolution.
TEST(SearchSchedule, PeopleOfAnySizeAreZoomedOnWhole) {
  const PersonRegion regions[] = {{{0.10f, 0.05f, 0.40f, 0.95f}, 0.15f}, {{0.70f, 0.30f, 0.74f, 0.50f}, 0.005f}};
  PersonTracks tracks;
  tracks.update(regions, 2);
  ASSERT_EQ(tracks.count(), 2);
  SearchSchedule schedule;
  CropPlan plan;
  schedule.plan(nullptr, 0, &tracks, 1920, 1080, plan);
  ASSERT_EQ(plan.count, 2);
  for (int j = 0; j < plan.count; ++j) {
    const PersonTrack* track = tracks.find(plan.jobs[j].trackId);
    ASSERT_NE(track, nullptr);
    const CropRect& r = plan.jobs[j].rect;
    EXPECT_LE(r.x0, track->box.x0) << j;
    EXPECT_LE(r.y0, track->box.y0) << j;
    EXPECT_GE(r.x0 + r.width, track->box.x1) << j;
    EXPECT_GE(r.y0 + r.height, track->box.y1) << j;
  }
}

// A crop around someone who fills a close-up would be larger than the
// picture and coarser than the whole-frame pass: they are not zoomed on; the
// same person in a wider picture is.
TEST(SearchSchedule, SomeoneFillingACloseUpIsLeftToTheWholeFramePass) {
  struct Case {
    const char* name;
    PictureBox box;
    std::int32_t width, height;
    bool zoomed;
  };
  const Case cases[] = {
      {"filling a square picture", {0.02f, 0.0f, 0.98f, 0.97f}, 512, 512, false},
      {"half a square picture high", {0.3f, 0.1f, 0.6f, 0.6f}, 512, 512, true},
      {"the full height of a 16:9 picture", {0.3f, 0.0f, 0.6f, 1.0f}, 1920, 1080, true},
      {"the full height of a portrait picture", {0.0f, 0.0f, 1.0f, 1.0f}, 1080, 1920, false},
  };
  for (const Case& c : cases) {
    const PersonRegion region{c.box, 0.2f};
    PersonTracks tracks;
    tracks.update(&region, 1);
    ASSERT_EQ(tracks.count(), 1) << c.name;
    SearchSchedule schedule;
    CropPlan plan;
    schedule.plan(nullptr, 0, &tracks, c.width, c.height, plan);
    EXPECT_EQ(plan.count, c.zoomed ? 1 : 0) << c.name;
  }
}

// On a still picture a person whose crop stays comes every
// kStillRezoomPlans plans and the search takes the run between; while the
// picture moves they come every plan; a newcomer comes at once either way.
TEST(SearchSchedule, OnAStillPictureAPersonWithTheirCropComesLessOften) {
  CropRect tiles[kMaxSearchTiles];
  const std::int32_t tileCount = searchTiles(1920, 1080, tiles);
  constexpr int kPlans = 8;
  constexpr int kNewcomerAt = 5;
  const int everyPlan = kNewcomerAt;
  const int lessOften = (kNewcomerAt + static_cast<int>(kStillRezoomPlans) - 1) / static_cast<int>(kStillRezoomPlans);
  struct Case {
    const char* name;
    bool still;    // what the motion estimate says of the picture
    float walk;    // the person's box moves by this much each plan
    float reach;   // an arm merges into the box's right edge every other plan
    int zoomedOn;  // plans with the first person's crop before the newcomer
  };
  const Case cases[] = {
      {"the picture moves", false, 0.0f, 0.0f, everyPlan},
      {"still", true, 0.0f, 0.0f, lessOften},
      // The motion estimate can miss one person walking slowly; their box
      // moving as a whole still tells.
      {"still picture, the person walks slowly", true, 0.004f, 0.0f, everyPlan},
      {"still picture, an arm in and out", true, 0.0f, 0.02f, lessOften},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PersonTracks tracks;
    SearchSchedule schedule;
    CropPlan plan;
    int zoomedOn = 0;
    for (int p = 0; p < kPlans; ++p) {
      std::vector<PersonRegion> regions = {personAt(0.4f + c.walk * static_cast<float>(p))};
      regions[0].box.x1 += p % 2 == 1 ? c.reach : 0.0f;
      if (p >= kNewcomerAt) regions.push_back(personAt(0.8f));
      tracks.update(regions.data(), static_cast<std::int32_t>(regions.size()));
      schedule.plan(tiles, tileCount, &tracks, 1920, 1080, plan, c.still);
      ASSERT_EQ(plan.count, kCropRunsPerFrame);
      const auto zooms = [&](std::uint32_t id) {
        return std::any_of(plan.jobs, plan.jobs + plan.count,
                           [&](const CropJob& j) { return j.kind == CropKind::Person && j.trackId == id; });
      };
      if (p == kNewcomerAt) {
        EXPECT_TRUE(zooms(2u)) << "the newcomer waits";
      }
      if (p < kNewcomerAt) zoomedOn += zooms(1u);
    }
    EXPECT_EQ(zoomedOn, c.zoomedOn);
  }
  EXPECT_LT(lessOften, everyPlan);
}

// A box moved as a whole, not one edge of it.
TEST(SearchSchedule, ABoxMovesWhenBothItsEdgesShiftTheSameWay) {
  const PictureBox before{0.40f, 0.20f, 0.50f, 0.60f};  // 0.1 wide, 0.4 high
  const auto box = [&](float dx0, float dy0, float dx1, float dy1) {
    return PictureBox{before.x0 + dx0, before.y0 + dy0, before.x1 + dx1, before.y1 + dy1};
  };
  struct Case {
    const char* name;
    PictureBox now;
    bool moved;
  };
  const Case cases[] = {
      {"the same box", before, false},
      {"right by a tenth of its width", box(0.01f, 0.0f, 0.01f, 0.0f), true},
      {"left by a tenth of its width", box(-0.01f, 0.0f, -0.01f, 0.0f), true},
      {"up by a twentieth of its height", box(0.0f, 0.02f, 0.0f, 0.02f), true},
      {"right by a fiftieth of its width", box(0.002f, 0.0f, 0.002f, 0.0f), false},
      {"an arm out to the right", box(0.0f, 0.0f, 0.04f, 0.0f), false},
      {"wider both ways", box(-0.02f, 0.0f, 0.02f, 0.0f), false},
      {"a walk with the arm swinging", box(0.006f, 0.0f, 0.03f, 0.0f), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(boxMoved(before, c.now), c.moved);
  }
}

// A person's region that takes a neighbour in and lets them go again from one
// analysis to the next: one crop, the larger, for both boxes (the answers of
// one crop are blended; two framings in turn would flicker). A person who
// really shrinks to well under the crop gets a smaller one.
TEST(SearchSchedule, ABoxThatTakesANeighbourInAndOutKeepsOneCrop) {
  const PictureBox alone{0.40f, 0.10f, 0.46f, 0.40f};
  const PictureBox merged{0.34f, 0.10f, 0.50f, 0.45f};
  const PictureBox far{0.42f, 0.20f, 0.44f, 0.30f};
  PersonTracks tracks;
  SearchSchedule schedule;
  CropPlan plan;
  CropRect first{};
  for (int i = 0; i < 6; ++i) {
    PersonRegion r{i % 2 == 0 ? merged : alone, 0.05f};
    tracks.update(&r, 1);
    schedule.plan(nullptr, 0, &tracks, 1920, 1080, plan);
    ASSERT_EQ(plan.count, 1);
    if (i == 0) first = plan.jobs[0].rect;
    EXPECT_EQ(plan.jobs[0].rect.x0, first.x0) << "analysis " << i;
    EXPECT_EQ(plan.jobs[0].rect.width, first.width) << "analysis " << i;
  }
  PersonRegion r{far, 0.01f};
  tracks.update(&r, 1);
  schedule.plan(nullptr, 0, &tracks, 1920, 1080, plan);
  EXPECT_LT(plan.jobs[0].rect.width, 0.6f * first.width);
}

}  // namespace
}  // namespace fx
