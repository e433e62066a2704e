// The people analysis's own decisions, apart from the networks: the search
// waits while the picture moves; which zoom crops' answers are composed.
#include "subject/people_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fx {
namespace {

MotionEstimate still() {
  MotionEstimate m;
  m.valid = true;
  m.width = 256;
  m.height = 144;
  m.gridColumns = 4;
  m.gridRows = 3;
  return m;
}

TEST(PeopleAnalysis, ThePictureMovesWhenTheCameraOrAnyPartOfItShifts) {
  struct Case {
    const char* name;
    MotionEstimate motion;
    bool moves;
  };
  MotionEstimate pan = still();
  pan.global = MotionVector{1.6f, 0.0f};
  MotionEstimate tilt = still();
  tilt.global = MotionVector{0.0f, -1.0f};
  MotionEstimate walker = still();
  walker.regions[7] = MotionVector{-0.9f, 0.1f};
  MotionEstimate jitter = still();
  jitter.global = MotionVector{0.3f, -0.2f};
  jitter.regions[2] = MotionVector{0.5f, 0.5f};
  MotionEstimate cut = pan;
  cut.cut = true;
  MotionEstimate first = pan;
  first.valid = false;
  const Case cases[] = {
      {"still", still(), false},  {"pan", pan, true},       {"tilt", tilt, true},
      {"walker", walker, true},   {"jitter", jitter, false}, {"cut", cut, false},
      {"first frame", first, false},
  };
  for (const Case& c : cases) EXPECT_EQ(pictureMoves(c.motion), c.moves) << c.name;
}

// A crop mask (kCropSide square, rows from the top) with `value` in the
// rectangle of columns x0..x1-1 and rows y0..y1-1, `rest` elsewhere; a
// checkerboard of `value` and 255 - value when `textured`.
std::vector<std::uint8_t> cropMask(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                   std::uint8_t value, std::uint8_t rest = 0, bool textured = false) {
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(kCropSide) * kCropSide, rest);
  for (std::int32_t y = y0; y < y1; ++y) {
    for (std::int32_t x = x0; x < x1; ++x) {
      const bool odd = ((x / 4) + (y / 4)) % 2 != 0;
      mask[static_cast<std::size_t>(y) * kCropSide + x] = textured && odd ? static_cast<std::uint8_t>(255 - value) : value;
    }
  }
  return mask;
}

// The crop is the whole picture of a square frame, so crop pixel (x, y from
// the top) is picture (x / side, 1 - y / side). A small person's box covers
// columns 112..144 and rows 96..192; a tall one's columns 64..192 and rows
// 16..240.
TEST(PeopleAnalysis, AZoomCropIsComposedWhenItSurelyKeysItsPersonAlone) {
  const CropRect whole{0.0f, 0.0f, 1.0f, 1.0f};
  constexpr float kSide = static_cast<float>(kCropSide);
  PersonTrack small;
  small.id = 1;
  small.box = PictureBox{112 / kSide, 1.0f - 192 / kSide, 144 / kSide, 1.0f - 96 / kSide};
  PersonTrack tall;
  tall.id = 2;
  tall.box = PictureBox{64 / kSide, 1.0f - 240 / kSide, 192 / kSide, 1.0f - 16 / kSide};
  // A confident body inside a two-pixel band of 128: the edge the network
  // draws around a person.
  std::vector<std::uint8_t> softEdged = cropMask(116, 100, 140, 190, 128);
  const std::vector<std::uint8_t> body = cropMask(118, 102, 138, 188, 250);
  for (std::size_t i = 0; i < body.size(); ++i) softEdged[i] = std::max(softEdged[i], body[i]);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> mask;
    const PersonTrack* track;
    bool used;
  };
  const Case cases[] = {
      {"a confident person in the box", cropMask(116, 100, 140, 190, 250), &small, true},
      {"a person with a soft edge", softEdged, &small, true},
      {"nobody where the track is", cropMask(0, 0, 40, 40, 250), &small, false},
      {"a sliver of the box", cropMask(112, 100, 114, 120, 250), &small, false},
      {"a grey texture (a crowd)", cropMask(112, 96, 144, 192, 140), &small, false},
      {"a texture of greys (a crowd)", cropMask(112, 96, 144, 192, 100, 0, true), &small, false},
      {"the whole area around a small person", cropMask(0, 60, 256, 220, 250), &small, false},
      {"a tall person filling the area the edges leave", cropMask(20, 10, 236, 246, 250), &tall, true},
      {"a tall person as a grey texture", cropMask(64, 16, 192, 240, 128), &tall, false},
  };
  for (const Case& c : cases) EXPECT_EQ(cropAnswerUsed(c.mask.data(), whole, *c.track), c.used) << c.name;
}

// While the camera pans, only the tiles at the edge it brings new picture
// in at are searched; while only someone in it moves, none.
TEST(PeopleAnalysis, WhileThePictureMovesOnlyTheEnteringEdgeIsSearched) {
  struct Case {
    const char* name;
    MotionVector global;
    bool walker;
    const char* edge;  // "left", "right", "bottom", "top", "all" or "none"
  };
  const Case cases[] = {
      {"still", {0.0f, 0.0f}, false, "all"},        {"pan right", {-2.0f, 0.0f}, false, "right"},
      {"pan left", {2.0f, 0.0f}, false, "left"},     {"tilt up", {0.0f, -1.5f}, false, "top"},
      {"tilt down", {0.0f, 1.5f}, false, "bottom"}, {"a walker only", {0.0f, 0.0f}, true, "none"},
  };
  CropRect all[kMaxSearchTiles];
  const std::int32_t count = searchTiles(1920, 1080, all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionEstimate motion = still();
    motion.global = c.global;
    if (c.walker) motion.regions[5] = MotionVector{1.5f, 0.0f};
    CropRect tiles[kMaxSearchTiles];
    std::copy(all, all + count, tiles);
    const std::int32_t kept = tilesWhileMoving(motion, tiles, count);
    const std::string edge = c.edge;
    if (edge == "all") {
      EXPECT_EQ(kept, count);
      continue;
    }
    if (edge == "none") {
      EXPECT_EQ(kept, 0);
      continue;
    }
    ASSERT_GT(kept, 0);
    EXPECT_LT(kept, count);
    for (std::int32_t i = 0; i < kept; ++i) {
      const CropRect& t = tiles[i];
      const bool atEdge = (edge == "left" && t.x0 <= 0.0f) || (edge == "right" && t.x0 + t.width >= 1.0f - 1e-4f) ||
                          (edge == "bottom" && t.y0 <= 0.0f) || (edge == "top" && t.y0 + t.height >= 1.0f - 1e-4f);
      EXPECT_TRUE(atEdge) << "tile " << i << " at " << t.x0 << ", " << t.y0;
    }
  }
}

// The analyser plans the next capture's tiles by the motion it was given: an
// empty picture analysed still, then while a walker moves, then still again.
TEST(PeopleAnalysis, TheSearchWaitsWhileSomeoneMovesAndResumes) {
  constexpr std::int32_t kW = 256, kH = 144;
  const std::vector<std::uint8_t> base(static_cast<std::size_t>(kW) * kH, 0);
  std::vector<std::uint8_t> mask;
  std::int32_t mw = 0, mh = 0;
  PeopleAnalyser people;
  const PeopleSearch wanted{true, true};
  MotionEstimate walker = still();
  walker.regions[5] = MotionVector{2.0f, 0.0f};
  people.analyse(nullptr, CropPlan{}, nullptr, base.data(), kW, kH, 1920, 1080, still(), wanted, mask, mw, mh);
  ASSERT_GT(people.nextPlan().count, 0);
  EXPECT_EQ(people.nextPlan().jobs[0].kind, CropKind::Tile);
  people.analyse(nullptr, CropPlan{}, nullptr, base.data(), kW, kH, 1920, 1080, walker, wanted, mask, mw, mh);
  EXPECT_EQ(people.nextPlan().count, 0);
  people.analyse(nullptr, CropPlan{}, nullptr, base.data(), kW, kH, 1920, 1080, still(), wanted, mask, mw, mh);
  EXPECT_GT(people.nextPlan().count, 0);
}

}  // namespace
}  // namespace fx
